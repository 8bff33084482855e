// The real program, through its browser bridge, against the NTFS test image mounted read-write in the test and
// registered as D: with that mount folder: recoveries onto the mounted volume (a folder not made yet, its root, a link
// leading there) are refused and leave it as it was, while one into another folder brings every file back; a scan
// file naming files outside anything scanned gets none of them copied; scan files that hold no scan are refused and
// leave the task list as it was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, readdir, rm, stat, statfs, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { loadFixture, missingProgramOrFixtures, startBridge } from './program-bridge.mjs';
import { SCAN_TIME_LIMIT, filesBelow, sha256 } from './program-page.mjs';

const REFUSAL =
    'The destination is on the drive the deleted data is read from; ' +
    'choose a folder on another drive so the data is not overwritten';
const OUTSIDE = 'recoverable path outside the scanned source: ';

// Why no volume can be mounted here (a skip reason), or false.
function missingMountTools() {
    if (process.getuid() !== 0) return 'mounting the test image needs root';
    if (!existsSync('/dev/fuse')) return 'no /dev/fuse for ntfs-3g';
    try {
        execFileSync('sh', ['-c', 'command -v ntfs-3g'], { stdio: 'ignore' });
    } catch {
        return 'ntfs-3g is not installed';
    }
    return false;
}

// A copy of the NTFS test image mounted read-write by ntfs-3g in a folder of the test's own. The folder's name stays
// clear of the words the recovery's error lines rewrite ("icat", "tsk"), so the lines can be compared as they are.
async function mountVolume() {
    let root;
    do {
        if (root) await rm(root, { recursive: true, force: true });
        root = await mkdtemp(path.join(tmpdir(), 'quillmar-bounds-'));
    } while (/icat|tsk/i.test(root));
    const image = path.join(root, 'ntfs.img');
    const mount = path.join(root, 'mount');
    await copyFile(loadFixture('ntfs').imagePath, image);
    await mkdir(mount);
    try {
        execFileSync('ntfs-3g', ['-o', 'rw', image, mount], { stdio: 'pipe', timeout: 30_000 });
    } catch (error) {
        await rm(root, { recursive: true, force: true });
        return { failure: `ntfs-3g cannot mount the test image here: ${String(error.stderr || error.message).trim()}` };
    }
    let mounted = true;
    // Sync, so it also runs from the exit handler when the suite never reaches its clean-up.
    const unmount = () => {
        if (!mounted) return;
        for (const command of [['umount', mount], ['umount', '-l', mount]]) {
            try {
                execFileSync(command[0], command.slice(1), { stdio: 'ignore' });
                mounted = false;
                return;
            } catch {
                // Still busy: the lazy form detaches it all the same.
            }
        }
    };
    process.on('exit', unmount);
    return { root, image, mount, unmount };
}

const skip = missingProgramOrFixtures() || missingMountTools();
const volume = skip ? null : await mountVolume();

// The relative path and size of every entry below folder, in one sorted list.
async function listing(folder) {
    const entries = await readdir(folder, { recursive: true });
    const described = await Promise.all(
        entries.map(async (entry) => {
            const info = await stat(path.join(folder, entry));
            return info.isDirectory() ? entry + '/' : `${entry} ${info.size}`;
        })
    );
    return described.sort();
}

async function freeBytes(folder) {
    const info = await statfs(folder);
    return info.bfree * info.bsize;
}

describe('recovery against a mounted volume', { skip: skip || volume?.failure }, () => {
    let program;
    // The quick scan lists the existing files (and some deleted ones), the deep scan every deleted one.
    const scans = [{ mode: 'quick' }, { mode: 'deep' }];

    // One command through the bridge: { ok, value } or { ok: false, error }.
    async function call(command, args = {}) {
        const response = await fetch(new URL('invoke', program.url), {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ command, args }),
        });
        assert.equal(response.status, 200, command);
        return response.json();
    }

    async function value(command, args) {
        const answer = await call(command, args);
        assert.ok(answer.ok, `${command}: ${answer.error}`);
        return answer.value;
    }

    async function allFiles(task) {
        const files = [];
        for (let offset = 0; ; ) {
            const page = await value('list_files_in_folder_node', { taskId: task, nodeId: 0, limit: 2000, offset });
            files.push(...page.files);
            offset += page.files.length;
            if (page.files.length === 0 || offset >= page.total) return files;
        }
    }

    const recover = (task, ids, destination) =>
        value('recover_files', { request: { taskId: task, fileIds: ids, destination } });

    before(async () => {
        const drive = { letter: 'D', device: volume.image, mount: volume.mount, fs: 'NTFS', type: 'Fixed' };
        program = await startBridge({ drives: { auto: false, drives: [drive] } });
        for (const scan of scans) {
            const request = { name: `${scan.mode} D`, mode: scan.mode, sourceType: 'volume', source: 'D:\\' };
            scan.taskId = await value('start_scan', { request: { ...request, allowSystem: false } });
            const deadline = Date.now() + SCAN_TIME_LIMIT;
            for (;;) {
                const task = (await value('list_tasks')).find((listed) => listed.id === scan.taskId);
                if (['completed', 'failed', 'cancelled'].includes(task.status)) {
                    assert.equal(task.status, 'completed', task.message);
                    break;
                }
                assert.ok(Date.now() < deadline, `the ${scan.mode} scan of D: did not end in time: ${task.message}`);
                await new Promise((resolve) => setTimeout(resolve, 250));
            }
            scan.files = await allFiles(scan.taskId);
        }
    });

    after(async () => {
        await program?.stop();
        volume.unmount();
        await rm(volume.root, { recursive: true, force: true });
    });

    test('a destination on the mounted volume refuses every file and leaves the volume as it was', async () => {
        const link = path.join(volume.root, 'to-the-volume');
        await symlink(volume.mount, link);
        const listed = await listing(volume.mount);
        const free = await freeBytes(volume.mount);
        assert.ok(scans[0].files.some((file) => !file.deleted) && scans[1].files.some((file) => file.deleted));
        for (const { taskId, files } of scans) {
            const ids = files.map((file) => file.id);
            const onTheVolume = [path.join(volume.mount, 'Recovered'), volume.mount, path.join(link, 'Recovered')];
            for (const destination of onTheVolume) {
                const summary = await recover(taskId, ids, destination);
                assert.equal(summary.recovered, 0, destination);
                assert.equal(summary.failed, ids.length, destination);
                assert.deepEqual(summary.errors, [REFUSAL], destination);
                assert.deepEqual(await listing(volume.mount), listed, destination);
                assert.equal(await freeBytes(volume.mount), free, destination);
            }
        }
    });

    test('a destination elsewhere gets every file back equal to its manifest hash', async () => {
        const hashes = new Set();
        for (const { mode, taskId, files } of scans) {
            const destination = path.join(volume.root, 'elsewhere', mode);
            // A deleted file of no length leaves no data to find.
            const ids = files.filter((file) => !(file.deleted && file.size === 0)).map((file) => file.id);
            const summary = await recover(taskId, ids, destination);
            assert.equal(summary.failed, 0, summary.errors.join('\n'));
            assert.equal(summary.recovered, ids.length);
            for (const file of await filesBelow(destination)) hashes.add(sha256(await readFile(file)));
        }
        // The Recycle Bin's $I records only name what its $R entries hold; the scans show those under their names.
        const isIRecord = (file) => /\\\$I[^\\]*$/.test(file.path);
        const wanted = loadFixture('ntfs').files.filter(
            (file) => !file.folder && file.sha256 && !(file.deleted && file.size === 0) && !isIRecord(file)
        );
        assert.deepEqual(
            wanted.filter((file) => !hashes.has(file.sha256)).map((file) => file.path),
            []
        );
    });

    test('a scan file naming files outside anything scanned gets none of them copied', async () => {
        const own = path.join(volume.root, 'own.txt');
        await writeFile(own, 'a file of the test, scanned by nobody\n');
        const deleted = loadFixture('ntfs').files.find((file) => file.path === '\\Data\\a.txt');
        const outsideTask = '0f6a1c52-8d4e-4b1a-9c1e-outside00001';
        const file = (id, treePath, deletedFile, recoverablePath, inode) => ({
            category: 'document', deleted: deletedFile, id, inode, mimeType: null, modifiedAt: null,
            name: path.posix.basename(treePath), path: treePath, recoverablePath, size: 38, taskId: outsideTask,
        });
        const scanData = {
            export_date: '2026-05-20T10:00:00+00:00',
            tasks_with_files: [
                {
                    files: [
                        file(1, '/D:/hostname', false, '/etc/hostname', null),
                        file(2, '/D:/own.txt', false, own, null),
                        file(3, '/D:/Deleted/a.txt', true, '/etc/hostname', deleted.inode),
                    ],
                    task: {
                        createdAt: '2026-05-20T10:00:00+00:00', id: outsideTask, message: null, mode: 'quick',
                        name: 'outside', progress: 1.0, source: 'D:\\', sourceType: 'volume', status: 'completed',
                        updatedAt: '2026-05-20T10:00:00+00:00',
                    },
                },
            ],
            version: '2.0',
        };
        assert.equal(await value('import_scan_info', { scanData }), 1);
        const ids = (await allFiles(outsideTask)).map((listed) => listed.id);
        assert.equal(ids.length, 3);
        const destination = path.join(volume.root, 'from-the-scan-file');
        const summary = await recover(outsideTask, ids, destination);
        assert.equal(summary.recovered, 1);
        assert.deepEqual(summary.errors.slice().sort(), [
            `「hostname」：${OUTSIDE}/etc/hostname`,
            `「own.txt」：${OUTSIDE}${own}`,
        ]);
        // The deleted file came from its inode reference, not from the path its entry named.
        const written = await filesBelow(destination);
        assert.deepEqual(
            written.map((found) => path.relative(destination, found)),
            [path.join('D', 'Deleted', 'a.txt')]
        );
        assert.equal(sha256(await readFile(written[0])), deleted.sha256);
    });

    test('scan files that hold no scan are refused and leave the task list as it was', async () => {
        const tasks = await value('list_tasks');
        for (const [scanData, said] of [
            [{ tasks_with_files: [1, 'x', {}, { task: { id: 'z' } }], version: '2.0' }, 'the scan file holds no scan'],
            [{}, 'Invalid scan file format: missing tasks array'],
            [{ tasks: [{ name: 'old', source: 'D:\\' }], version: '1.0' }, 'the scan file holds no scan'],
        ]) {
            const answer = await call('import_scan_info', { scanData });
            assert.deepEqual(answer, { ok: false, error: said }, JSON.stringify(scanData));
            assert.deepEqual(await value('list_tasks'), tasks);
        }
    });
});

// The real program, through its browser bridge, on a folder whose names are not all UTF-8 (Linux takes any bytes; an
// old FAT volume mounted with another code page gives such names), scanned by its drive path as the page sends it:
// D: is the NTFS test image with a mount folder of the test's own that holds the folder. The folder scan lists every
// file, with a replacement character where a byte is no text; the preview and the hex view read such a file; a
// recovery job that holds it beside good files copies every file under its own bytes, with the counts right; the
// scan file holds every file, its names as shown.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { loadFixture, missingProgramOrFixtures, startBridge } from './program-bridge.mjs';
import { SCAN_TIME_LIMIT } from './program-page.mjs';

const REPLACEMENT = '\uFFFD';
// Names as byte strings ('latin1' keeps every byte as it is), with the content each file holds.
const FILES = [
    { name: 'good-1.txt', content: 'the first good file\n' },
    { name: 'bad\xff.txt', content: 'a file whose name holds the byte ff\n' },
    { name: 'caf\xe9.txt', content: 'a name in an old code page\n' },
    { name: 'dir\xfe/inner.txt', content: 'below a folder whose name is no text\n' },
    { name: 'good-2.txt', content: 'the last good file\n' },
];
const bytesOf = (name) => Buffer.from(name, 'latin1');
const shown = (name) => Buffer.from(name, 'latin1').toString('utf8');

// Every file below folder (an ASCII path) as its path relative to folder in bytes ('latin1' text), with its content.
async function filesAsBytes(folder) {
    const found = {};
    const walk = async (relative) => {
        const here = bytesOf(path.join(folder, relative));
        const entries = await readdir(here, { withFileTypes: true, encoding: 'buffer' });
        for (const entry of entries) {
            const name = path.join(relative, entry.name.toString('latin1'));
            if (entry.isDirectory()) await walk(name);
            else found[name] = (await readFile(bytesOf(path.join(folder, name)))).toString();
        }
    };
    await walk('');
    return found;
}

// The events the bridge still keeps, from its first on, parsed, up to the first that satisfies until; a failure when
// none has come within the seconds.
function eventsUntil(url, until, seconds) {
    return new Promise((resolve, reject) => {
        const events = [];
        let stream;
        const timer = setTimeout(() => {
            stream.destroy();
            reject(new Error(`no such event within ${seconds} s: ${JSON.stringify(events)}`));
        }, seconds * 1000);
        stream = request(new URL('events', url), { agent: false, headers: { 'Last-Event-ID': '0' } }, (response) => {
            let pending = '';
            response.setEncoding('utf8');
            response.on('data', (chunk) => {
                pending += chunk;
                for (let end = pending.indexOf('\n\n'); end >= 0; end = pending.indexOf('\n\n')) {
                    const data = pending.slice(0, end).split('\n').find((line) => line.startsWith('data: '));
                    pending = pending.slice(end + 2);
                    if (!data) continue;
                    events.push(JSON.parse(data.slice('data: '.length)));
                    if (until(events.at(-1))) {
                        clearTimeout(timer);
                        stream.destroy();
                        resolve(events);
                        return;
                    }
                }
            });
            response.on('error', () => {});
        });
        stream.on('error', () => {});
        stream.end();
    });
}

const skip = missingProgramOrFixtures();

describe('a folder whose names are not all UTF-8', { skip }, () => {
    let program;
    let mount;
    let folder;
    let taskId;
    let files;

    async function value(command, args = {}) {
        const response = await fetch(new URL('invoke', program.url), {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ command, args }),
        });
        assert.equal(response.status, 200, command);
        const answer = await response.json();
        assert.ok(answer.ok, `${command}: ${answer.error}`);
        return answer.value;
    }

    before(async () => {
        mount = await mkdtemp(path.join(tmpdir(), 'quillmar-names-'));
        const drive = { letter: 'D', device: loadFixture('ntfs').imagePath, mount, fs: 'NTFS', type: 'Fixed' };
        program = await startBridge({ drives: { auto: false, drives: [drive] } });
        folder = path.join(mount, 'foreign');
        await mkdir(folder);
        for (const file of FILES) {
            await mkdir(bytesOf(path.dirname(path.join(folder, file.name))), { recursive: true });
            await writeFile(bytesOf(path.join(folder, file.name)), file.content);
        }
        const request = { name: 'foreign names', mode: 'folder', sourceType: 'folder', source: 'D:\\foreign' };
        taskId = await value('start_scan', { request: { ...request, allowSystem: false } });
        const deadline = Date.now() + SCAN_TIME_LIMIT;
        for (;;) {
            const task = (await value('list_tasks')).find((listed) => listed.id === taskId);
            if (['completed', 'failed', 'cancelled'].includes(task.status)) {
                assert.equal(task.status, 'completed', task.message);
                break;
            }
            assert.ok(Date.now() < deadline, `the folder scan did not end in time: ${task.message}`);
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        files = (await value('list_files_in_folder_node', { taskId, nodeId: 0, limit: 100, offset: 0 })).files;
    });

    after(async () => {
        await program?.stop();
        if (mount) await rm(mount, { recursive: true, force: true });
    });

    test('lists every file, a byte that is no text shown as a replacement character', () => {
        assert.deepEqual(
            files.map((file) => file.name).sort(),
            FILES.map((file) => shown(path.posix.basename(file.name))).sort()
        );
        const bad = files.find((file) => file.name === `bad${REPLACEMENT}.txt`);
        assert.equal(bad.recoverablePath, path.join(folder, `bad${REPLACEMENT}.txt`));
        assert.ok(files.some((file) => file.path === `/D/foreign/dir${REPLACEMENT}/inner.txt`));
    });

    test('previews and hex-views a file whose name is no text', async () => {
        for (const file of FILES) {
            const listed = files.find((found) => found.name === shown(path.posix.basename(file.name)));
            const preview = await value('preview_file', { taskId, fileId: listed.id });
            assert.equal(preview.kind, 'text', file.name);
            assert.equal(preview.text, file.content, file.name);
            const lines = await value('read_file_hex', { path: listed.recoverablePath, offset: 0, length: 16 });
            const ascii = file.content.slice(0, 16).replace(/[^\x20-\x7e]/g, '.');
            assert.deepEqual(lines.map((line) => line.slice(line.indexOf('|') + 1, -1)), [ascii], file.name);
        }
    });

    test('a job holding such files beside good ones copies every file under its own bytes', async () => {
        const destination = path.join(program.root, 'recovered');
        const ids = files.map((file) => file.id);
        const jobId = await value('start_recover_files', { request: { taskId, fileIds: ids, destination } });
        const ofJob = (event) => event.payload.jobId === jobId;
        const events = await eventsUntil(program.url, (e) => e.event === 'recover-finished' && ofJob(e), 30);
        assert.deepEqual(events.at(-1).payload.result, {
            recovered: FILES.length, failed: 0, errors: [], needsElevation: false, cancelled: false, skipped: 0,
        });
        const progress = events.filter((e) => e.event === 'recover-progress' && ofJob(e)).map((e) => e.payload);
        assert.ok(progress.some((payload) => payload.currentName === `bad${REPLACEMENT}.txt`));
        assert.equal(progress.at(-1).done, FILES.length);

        const recovered = await filesAsBytes(destination);
        const expected = Object.fromEntries(FILES.map((file) => [path.join('D', 'foreign', file.name), file.content]));
        assert.deepEqual(recovered, expected);
    });

    test('the scan file holds every file, its names as text', async () => {
        const text = await value('export_scan_info');
        const saved = JSON.parse(text).tasks_with_files.find((element) => element.task.id === taskId);
        assert.deepEqual(
            saved.files.map((file) => file.name).sort(),
            FILES.map((file) => shown(path.posix.basename(file.name))).sort()
        );
    });
});

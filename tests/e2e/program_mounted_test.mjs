// The results of a quick scan of a mounted NTFS letter, against the real program in bridge mode: the NTFS test image
// is mounted read-only through ntfs-3g and registered as D: with that mount folder, as a drive of a desktop would be.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge } from './program-bridge.mjs';
import { finalStatusOf, openResults, startScan } from './program-page.mjs';

// Mounts the image read-only; returns the mount folder, or the reason it cannot be mounted here.
function mountReadOnly(image) {
    const folder = mkdtempSync(path.join(tmpdir(), 'quillmar-mounted-'));
    try {
        execFileSync('ntfs-3g', ['-o', 'ro', image, folder], { stdio: 'pipe' });
        return { folder };
    } catch (error) {
        rmSync(folder, { recursive: true, force: true });
        return { reason: 'cannot mount the NTFS image through ntfs-3g: ' + String(error.stderr || error.message).trim() };
    }
}

function unmount(folder) {
    try {
        execFileSync('umount', [folder], { stdio: 'ignore' });
    } catch {
        execFileSync('fusermount', ['-u', folder], { stdio: 'ignore' });
    }
    rmSync(folder, { recursive: true, force: true });
}

const missing = missingProgramOrFixtures() || (process.getuid() !== 0 && 'mounting the NTFS image needs root');
const mounted = missing ? { reason: missing } : mountReadOnly(loadFixture('ntfs').imagePath);
const skip = mounted.reason || false;
// The mount is released even when the suite ends before its own clean-up.
process.on('exit', () => mounted.folder && unmount(mounted.folder));

describe('a quick scan of a mounted NTFS letter', { skip }, () => {
    let browser;
    let program;
    let opened;
    before(async () => {
        browser = await launchBrowser();
        const drives = {
            auto: false,
            drives: [
                { letter: 'D', device: loadFixture('ntfs').imagePath, mount: mounted.folder, fs: 'NTFS', type: 'Fixed', label: 'WORK' },
            ],
            disks: [],
        };
        program = await startBridge({ drives });
        opened = await openProgramPage(browser, program);
        await startScan(opened.page, { sourceType: 'volume', device: 'D:\\', name: 'mounted quick' });
        assert.equal(await finalStatusOf(opened.page, 'mounted quick'), 'Completed');
    });
    after(async () => {
        await opened?.context.close();
        await browser?.close();
        await program?.stop();
        if (mounted.folder) unmount(mounted.folder);
        mounted.folder = null;
    });

    test('Expand All shows the letter below Scan Results, and each folder counts the deleted files listed below it', async () => {
        const { page } = opened;
        await openResults(page, 'mounted quick');
        await page.click('#tree-expand-all');
        await page.waitForFunction(
            () =>
                Array.from(document.querySelectorAll('#dir-tree .tree-node:not(.collapsed)')).every((row) =>
                    row.nextElementSibling.querySelector(':scope > .tree-node')
                ),
            null,
            { timeout: 10_000 }
        );
        const below = await page.$$eval('#dir-tree .tree-node[data-name="Scan Results"] + .tree-children > .tree-node', (rows) =>
            rows.map((row) => row.dataset.name)
        );
        assert.ok(below.some((name) => /^D:?$/.test(name)), `the letter among ${JSON.stringify(below)}`);

        // Each row's mark against the program's listing of the deleted files below that folder; the root's also
        // against the listing of all the task's files.
        const counts = await page.$$eval('#dir-tree .tree-node[data-id]', async (rows) => {
            const listed = async (id, includeSubtree) => (await fetchFolderPage(id, 0, { includeSubtree })).total;
            const shown = [];
            for (const row of rows) {
                const mark = row.querySelector(':scope > .tree-deleted-mark');
                shown.push({
                    name: row.dataset.name,
                    marked: mark ? Number(/(\d+)$/.exec(mark.textContent)[1]) : 0,
                    listed: await listed(Number(row.dataset.id), true),
                });
            }
            return { shown, allFiles: await listed(0, false) };
        });
        assert.ok(counts.allFiles > 0, 'the scan lists deleted files');
        assert.deepEqual(counts.shown[0], { name: 'Scan Results', marked: counts.allFiles, listed: counts.allFiles });
        for (const row of counts.shown) assert.equal(row.marked, row.listed, row.name);
        assert.deepEqual(opened.pageErrors, []);
    });
});

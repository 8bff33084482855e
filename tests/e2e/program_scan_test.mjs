// The wizard and the task list following real scans to their banner, and the results of the D: scan (preview,
// recovery, the scan file), against the real program in bridge mode: D: is the NTFS test image.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge } from './program-bridge.mjs';
import {
    SCAN_TIME_LIMIT,
    filesBelow,
    finalStatusOf,
    loadScanFile,
    nextAlert,
    openResults,
    progressTextMatching,
    recordCommands,
    sha256,
    startScan,
    taskIdOf,
    text,
} from './program-page.mjs';

const skip = missingProgramOrFixtures();

describe('scans of the fixture images through the page', { skip }, () => {
    let browser;
    let program;
    let opened;
    const ntfs = skip ? null : loadFixture('ntfs');
    const deletedText = ntfs?.files.find((file) => file.path === '\\Data\\a.txt');
    before(async () => {
        browser = await launchBrowser();
        program = await startBridge({ fixtures: true });
        opened = await openProgramPage(browser, program);
    });
    after(async () => {
        await opened?.context.close();
        await browser?.close();
        await program?.stop();
    });

    test('scanning D: and F: gives task rows that reach Completed and banners under the complete heading', async () => {
        const { page } = opened;
        const sent = recordCommands(page);
        for (const [device, name] of [
            ['D:\\', 'ntfs fixture'],
            ['F:\\', 'fat32 fixture'],
        ]) {
            await startScan(page, { sourceType: 'volume', device, name });
            assert.equal(await finalStatusOf(page, name), 'Completed', name);
            // The row can show the end before the panel's next poll does.
            assert.match(
                await progressTextMatching(page, /^Scan complete/),
                /^Scan complete — Scan complete: \d+ permanently deleted \(total \d+ files\)\. Select "Deleted only" in Results\.$/,
                name
            );
        }
        // NTFS is scanned as the folder of its mount path, FAT32 as the raw volume.
        assert.deepEqual(
            sent.filter((call) => call.command === 'start_scan').map((call) => call.args.request),
            [
                { name: 'ntfs fixture', mode: 'quick', sourceType: 'folder', source: 'D:\\', allowSystem: true },
                { name: 'fat32 fixture', mode: 'quick', sourceType: 'volume', source: '\\\\.\\F:', allowSystem: true },
            ]
        );
    });

    test('the F: banner counts the FAT32 image: its deleted files, and all its files', async () => {
        const { page } = opened;
        const fat32 = loadFixture('fat32');
        const files = fat32.files.filter((file) => !file.folder);
        const deleted = files.filter((file) => file.deleted).length;
        assert.equal(deleted, 10);
        // A click on the finished task's row shows its banner again.
        await page.click('.nav[data-view="tasks"]');
        await page.click(`#tasks-body tr[data-task-id="${await taskIdOf(page, 'fat32 fixture')}"] td:first-child`);
        assert.equal(
            await progressTextMatching(page, /^Scan complete/),
            `Scan complete — Scan complete: ${deleted} permanently deleted (total ${files.length} files). ` +
                'Select "Deleted only" in Results.'
        );
    });

    test('an image path that does not exist ends under the failed heading', async () => {
        const { page } = opened;
        const missing = path.join(program.root, 'no-such.img');
        await startScan(page, { sourceType: 'image', path: missing, name: 'missing image' });
        assert.equal(await finalStatusOf(page, 'missing image'), 'Failed');
        assert.equal(
            await progressTextMatching(page, /^Failed — /),
            `Failed — invalid source: image file not found: ${missing}; ` +
                'check the path or choose the image file with Browse'
        );
    });

    test('a deleted text file of D: previews as its text and is recovered equal to its manifest hash', async () => {
        const { page } = opened;
        await openResults(page, 'ntfs fixture');
        const row = '#file-list .file-item[data-name="a.txt"]';
        await page.fill('#file-search', 'a.txt');
        await page.waitForFunction(() => /a\.txt/.test(document.querySelector('#tree-breadcrumb').textContent));
        await page.click(`${row} .col-name`);
        await page.waitForSelector('#preview-area pre');
        assert.equal(sha256(Buffer.from(await text(page, '#preview-area pre'), 'utf8')), deletedText.sha256);

        const destination = await mkdtemp(path.join(tmpdir(), 'quillmar-recovered-'));
        try {
            await page.check(`${row} .file-check`);
            await page.fill('#recover-dest', destination);
            await page.click('#recover-one');
            await page.waitForFunction(() => /succeeded/.test(document.querySelector('#recover-result').textContent), null, {
                timeout: SCAN_TIME_LIMIT,
            });
            assert.equal(await text(page, '#recover-result'), 'Recovery successful · 1 succeeded');
            const recovered = await filesBelow(destination);
            assert.deepEqual(recovered.map((file) => path.relative(destination, file)), [path.join('D', 'Data', 'a.txt')]);
            assert.equal(sha256(await readFile(recovered[0])), deletedText.sha256);
            await page.click('#dismiss-progress');
        } finally {
            await rm(destination, { recursive: true, force: true });
        }
    });

    test('the scan file saved through the path prompt loads into another program with its files', async () => {
        const { page } = opened;
        const saveTo = async (file) => {
            await page.click('.menu-item[data-menu="file"]');
            await page.click('[data-action="save-scan"]');
            await page.waitForSelector('.quillmar-shell-dialog input');
            await page.fill('.quillmar-shell-dialog input', file);
            await page.click('.quillmar-shell-dialog button:has-text("OK")');
            return nextAlert(page);
        };
        // A folder that does not exist is not made; the alert says why nothing was saved.
        assert.match(
            await saveTo(path.join(program.root, 'no-such-folder', 'saved-scan.json')),
            /^Failed to save scan info\nFailed to write file: .*No such file or directory/
        );
        const file = path.join(program.root, 'saved-scan.json');
        assert.equal(await saveTo(file), 'Scan info saved successfully');
        const saved = JSON.parse(await readFile(file, 'utf8'));
        const element = saved.tasks_with_files.find((each) => each.task.name === 'ntfs fixture');
        assert.ok(element.files.length > 0, 'the saved task keeps its files');

        // A second program with empty storage takes the file through the file chooser and lists the task's files.
        const other = await startBridge({ fixtures: true });
        const fresh = await openProgramPage(browser, other);
        try {
            const { page: second } = fresh;
            await loadScanFile(second, file);
            assert.equal(await nextAlert(second), 'Scan info loaded successfully');
            await second.waitForFunction(() =>
                Array.from(document.querySelectorAll('#tasks-body tr[data-task-id]')).some((row) =>
                    row.cells[0].textContent.includes('ntfs fixture')
                )
            );
            await openResults(second, 'ntfs fixture');
            await second.fill('#file-search', 'a.txt');
            await second.waitForSelector('#file-list .file-item[data-name="a.txt"]');
            assert.deepEqual(fresh.pageErrors, []);
        } finally {
            await fresh.context.close();
            await other.stop();
        }
        assert.deepEqual(opened.pageErrors, []);
    });
});

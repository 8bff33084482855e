// The wizard and the task list following real scans to their banner, and the results of the D: scan (preview,
// recovery, the scan file), against the real program in bridge mode: D: is the NTFS test image.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge } from './program-bridge.mjs';

const skip = missingProgramOrFixtures();
const SCAN_TIME_LIMIT = 90_000;
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function startScan(page, { sourceType, device, path: source, name }) {
    await page.click('.nav[data-view="scan"]');
    await page.selectOption('#scan-mode', 'quick');
    await page.selectOption('#source-type', sourceType);
    if (device) await page.selectOption('#device-list', device);
    if (source !== undefined) await page.fill('#source-path', source);
    await page.fill('#task-name', name);
    await page.click('#scan-form button[type="submit"]');
    await page.waitForSelector('main.content[data-active-view="tasks"]');
}

const taskIdOf = (page, name) =>
    page.$$eval(
        '#tasks-body tr[data-task-id]',
        (rows, wanted) => rows.find((row) => row.cells[0].textContent.includes(wanted))?.dataset.taskId,
        name
    );

// The text of the in-page alert box, which is then closed.
async function nextAlert(page) {
    await page.waitForSelector('.quillmar-shell-dialog p');
    const said = await text(page, '.quillmar-shell-dialog p');
    await page.click('.quillmar-shell-dialog button:has-text("OK")');
    return said;
}

async function filesBelow(folder) {
    const found = [];
    for (const entry of await readdir(folder, { withFileTypes: true, recursive: true }))
        if (entry.isFile()) found.push(path.join(entry.parentPath, entry.name));
    return found;
}

// Opens the named task's results and waits for its first listing.
async function openResults(page, name) {
    await page.click('.nav[data-view="tasks"]');
    await page.click(`#tasks-body [data-open="${await taskIdOf(page, name)}"]`);
    await page.waitForSelector('#file-list .file-item');
}

// Waits for the named task's row to show a final state; returns its status cell text.
async function finalStatusOf(page, name) {
    const handle = await page.waitForFunction(
        (wanted) => {
            for (const row of document.querySelectorAll('#tasks-body tr[data-task-id]')) {
                if (!row.cells[0].textContent.includes(wanted)) continue;
                const cell = row.cells[2];
                if (/status-(completed|failed|cancelled)/.test(cell.className)) return cell.textContent;
            }
            return null;
        },
        name,
        { timeout: SCAN_TIME_LIMIT, polling: 250 }
    );
    return handle.jsonValue();
}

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
        for (const [device, name] of [
            ['D:\\', 'ntfs fixture'],
            ['F:\\', 'fat32 fixture'],
        ]) {
            await startScan(page, { sourceType: 'volume', device, name });
            assert.equal(await finalStatusOf(page, name), 'Completed', name);
            // The row can show the end before the panel's next poll does.
            await page.waitForFunction(() => /^Scan complete/.test(document.querySelector('#progress-text').textContent));
            assert.match(
                await text(page, '#progress-text'),
                /^Scan complete — Scan complete: \d+ permanently deleted \(total \d+ files\)\. Select "Deleted only" in Results\.$/,
                name
            );
        }
    });

    test('an image path that does not exist ends under the failed heading', async () => {
        const { page } = opened;
        const missing = path.join(program.root, 'no-such.img');
        await startScan(page, { sourceType: 'image', path: missing, name: 'missing image' });
        assert.equal(await finalStatusOf(page, 'missing image'), 'Failed');
        await page.waitForFunction(() => /^Failed — /.test(document.querySelector('#progress-text').textContent));
        assert.equal(await text(page, '#progress-text'), `Failed — invalid source: image file not found: ${missing}`);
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
        const file = path.join(program.root, 'saved-scan.json');
        await page.click('.menu-item[data-menu="file"]');
        await page.click('[data-action="save-scan"]');
        await page.waitForSelector('.quillmar-shell-dialog input');
        await page.fill('.quillmar-shell-dialog input', file);
        await page.click('.quillmar-shell-dialog button:has-text("OK")');
        assert.equal(await nextAlert(page), 'Scan info saved successfully');
        const saved = JSON.parse(await readFile(file, 'utf8'));
        const element = saved.tasks_with_files.find((each) => each.task.name === 'ntfs fixture');
        assert.ok(element.files.length > 0, 'the saved task keeps its files');

        // A second program with empty storage takes the file through the file chooser and lists the task's files.
        const other = await startBridge({ fixtures: true });
        const fresh = await openProgramPage(browser, other);
        try {
            const { page: second } = fresh;
            await second.click('.menu-item[data-menu="file"]');
            const [chooser] = await Promise.all([second.waitForEvent('filechooser'), second.click('[data-action="load-scan"]')]);
            await chooser.setFiles(file);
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

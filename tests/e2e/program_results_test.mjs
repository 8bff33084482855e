// The results view against the real program in bridge mode, on a deep scan of D: (the NTFS test image, which the
// wizard scans as the folder "D:\") and a quick scan of F: (the FAT32 image): the tree and the file list, previews,
// recovery into a temporary folder and its refusal onto the scanned drive, and the scan file and settings tools.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge, waitForBoot } from './program-bridge.mjs';
import {
    SCAN_TIME_LIMIT,
    breadcrumbMatching,
    commandsSettled,
    filesBelow,
    finalStatusOf,
    listedRows,
    loadScanFile,
    nextAlert,
    openResults,
    recordCommands,
    search,
    sha256,
    startScan,
    text,
    watchCommands,
} from './program-page.mjs';

const skip = missingProgramOrFixtures();
const TRUNCATION_NOTE = '(Showing the first 2 KB only; use Recover for the full file.)';

const ntfs = skip ? null : loadFixture('ntfs');
const fat32 = skip ? null : loadFixture('fat32');
const deletedFiles = (fixture) => fixture.files.filter((file) => file.deleted && !file.folder);
const fat32File = (windowsPath) => fat32.files.find((file) => file.path === windowsPath);

// Shows the named task's results afresh: no search, the given deleted filter, the tree loaded anew.
async function showResults(page, name, filter = 'deleted') {
    await page.click('.nav[data-view="results"]');
    // Clearing the search box searches once more after a pause, which would replace the tree's first listing.
    if (await page.inputValue('#file-search')) {
        await page.selectOption('#deleted-filter', 'deleted');
        await search(page, '');
    }
    await page.selectOption('#type-filter', '');
    await page.selectOption('#deleted-filter', filter);
    // The filter lists the task shown before once more; that listing must not be taken for the new task's.
    await commandsSettled(page);
    await openResults(page, name);
}

// Opens the folder row's children (its toggle) and waits until the named sub-folder row is there.
async function openTreeRow(page, name, child) {
    await page.click(`#dir-tree .tree-node[data-name="${name}"] > .tree-toggle`);
    await page.waitForSelector(`#dir-tree .tree-node[data-name="${child}"]`);
}

async function chooseTreeFolder(page, name) {
    await page.click(`#dir-tree .tree-node[data-name="${name}"] > .label`);
    return breadcrumbMatching(page, new RegExp(`> ${name.replace(/[$.]/g, '\\$&')}（`));
}

const rowWithSize = (size) => `#file-list .file-item[data-size="${size}"]`;

// Clicks the row and waits for its preview: the text of its pre (or null), the source of its image (or null) and
// whether that image decodes, and all its text.
async function previewOf(page, row) {
    await page.click(`${row} .col-name`);
    await page.waitForSelector('#preview-area .preview-media-wrap');
    return page.$eval('#preview-area .preview-media-wrap', async (wrap) => {
        const image = wrap.querySelector('img');
        return {
            pre: wrap.querySelector('pre')?.textContent ?? null,
            image: image?.getAttribute('src') ?? null,
            decoded: image ? await image.decode().then(() => image.naturalWidth > 0, () => false) : false,
            said: wrap.textContent,
        };
    });
}

// Runs a recovery with the button and waits for its result line; returns it.
async function recoverInto(page, destination, button) {
    await page.fill('#recover-dest', destination);
    await page.click(button);
    await page.waitForFunction(() => /succeeded|failed/.test(document.querySelector('#recover-result').textContent), null, {
        timeout: SCAN_TIME_LIMIT,
    });
    const result = await text(page, '#recover-result');
    await page.click('#dismiss-progress');
    return result;
}

describe('results of real scans', { skip }, () => {
    let browser;
    let program;
    let opened;
    let destination;
    before(async () => {
        browser = await launchBrowser();
        program = await startBridge({ fixtures: true });
        opened = await openProgramPage(browser, program);
        watchCommands(opened.page);
        destination = await mkdtemp(path.join(tmpdir(), 'quillmar-recovered-'));
        for (const [device, mode, name] of [
            ['D:\\', 'deep', 'ntfs deep'],
            ['F:\\', 'quick', 'fat32 quick'],
        ]) {
            await startScan(opened.page, { mode, sourceType: 'volume', device, name });
            assert.equal(await finalStatusOf(opened.page, name), 'Completed', name);
        }
    });
    after(async () => {
        await opened?.context.close();
        await browser?.close();
        await program?.stop();
        if (destination) await rm(destination, { recursive: true, force: true });
    });

    test('the tree opens Scan Results > D: > Deleted under the deleted filter and lists that folder', async () => {
        const { page } = opened;
        await showResults(page, 'ntfs deep');
        const breadcrumb = await breadcrumbMatching(page, /^Scan Results > D: > Deleted（/);
        assert.equal(await page.$eval('#dir-tree .tree-node.active', (row) => row.dataset.name), 'Deleted');
        const open = await page.$$eval('#dir-tree .tree-node:not(.collapsed)', (rows) => rows.map((row) => row.dataset.name));
        assert.deepEqual(open, ['Scan Results', 'D:']);
        const rows = await listedRows(page);
        const count = Number(/（(\d+) items）$/.exec(breadcrumb)?.[1] ?? NaN);
        assert.equal(rows.length, count, breadcrumb);
        await openTreeRow(page, 'Deleted', 'Many');
        const below = await page.$$eval('#dir-tree .tree-node[data-name="Deleted"] + .tree-children > .tree-node', (r) =>
            r.map((row) => row.dataset.name)
        );
        for (const folder of ['Data', 'Many']) assert.ok(below.includes(folder), `${folder} in ${below}`);
        // The file-count label tells the same number.
        assert.match(await text(page, '#file-count'), new RegExp(`^ · ${count} items`));
        assert.deepEqual(opened.pageErrors, []);
    });

    test('Deleted, whose deleted files all lie in sub-folders, shows them at once when Expand All opens it', async () => {
        const { page } = opened;
        await showResults(page, 'ntfs deep');
        await breadcrumbMatching(page, /^Scan Results > D: > Deleted（/);
        assert.equal(await text(page, '#file-list'), 'No deleted files in this directory');
        await page.click('#tree-expand-all');
        await page.waitForSelector('#dir-tree .tree-node[data-name="Deleted"]:not(.collapsed) + .tree-children > [data-name="Many"]', {
            timeout: 10_000,
        });
        assert.deepEqual(opened.pageErrors, []);
    });

    test('D:\\Many lists its 1,000 deleted files 500 at a time, and D: holds no in-use system record', async () => {
        const { page } = opened;
        await showResults(page, 'ntfs deep');
        await breadcrumbMatching(page, /^Scan Results > D: > Deleted（/);
        assert.deepEqual(await listedRows(page), [], 'the Deleted folder itself holds no file');
        await openTreeRow(page, 'Deleted', 'Many');
        const manyDeleted = deletedFiles(ntfs).filter((file) => file.path.startsWith('\\Many\\'));
        assert.equal(manyDeleted.length, 1000);
        assert.equal(await chooseTreeFolder(page, 'Many'), 'Scan Results > D: > Deleted > Many（showing 500 / 1000 items）');
        assert.equal((await listedRows(page)).length, 500);
        assert.equal(await text(page, '#file-list-load-more'), 'Load More (showing 500 / 1000)');
        await page.click('#file-list-load-more');
        await breadcrumbMatching(page, /（1000 items）$/);
        const names = (await listedRows(page)).map((row) => row.name).sort();
        assert.deepEqual(names, manyDeleted.map((file) => file.path.slice('\\Many\\'.length)).sort());
        assert.equal(await page.$('#file-list-load-more'), null);
    });

    test('checks survive Load More, sorting and a search, and go when another folder is chosen', async () => {
        const { page } = opened;
        await showResults(page, 'ntfs deep');
        await breadcrumbMatching(page, /^Scan Results > D: > Deleted（/);
        await openTreeRow(page, 'Deleted', 'Many');
        await chooseTreeFolder(page, 'Many');
        for (const name of ['file0001.txt', 'file0003.txt'])
            await page.check(`#file-list .file-item[data-name="${name}"] .file-check`);
        const checked = async () => (await listedRows(page)).filter((row) => row.checked).map((row) => row.name).sort();
        await page.click('#file-list-load-more');
        await breadcrumbMatching(page, /（(showing 1000 \/ \d+|1000) items）$/);
        assert.deepEqual(await checked(), ['file0001.txt', 'file0003.txt'], 'after Load More');
        await page.click('.sort-btn[data-sort="name"]');
        const names = (await listedRows(page)).map((row) => row.name);
        assert.deepEqual(names, [...names].sort().reverse(), 'names descending');
        assert.deepEqual(await checked(), ['file0001.txt', 'file0003.txt'], 'after sorting');
        await search(page, 'file0003');
        assert.deepEqual(await checked(), ['file0003.txt'], 'after a search');
        await page.fill('#recover-dest', destination);
        assert.equal(await page.isEnabled('#recover-one'), true);
        await showResults(page, 'ntfs deep');
        await breadcrumbMatching(page, /^Scan Results > D: > Deleted（/);
        await openTreeRow(page, 'Deleted', 'Many');
        await chooseTreeFolder(page, 'Data');
        await chooseTreeFolder(page, 'Many');
        assert.deepEqual(await checked(), [], 'after choosing other folders');
        assert.equal(await page.isEnabled('#recover-one'), false);
        await page.click('.sort-btn[data-sort="name"]');
        assert.deepEqual(opened.pageErrors, []);
    });

    test('Size sorts the largest file first, a second click the smallest', async () => {
        const { page } = opened;
        await showResults(page, 'fat32 quick');
        await breadcrumbMatching(page, /^Scan Results > F: > Deleted（/);
        const sizes = async () => (await listedRows(page)).map((row) => row.size);
        await page.click('.sort-btn[data-sort="size"]');
        const largestFirst = await sizes();
        assert.equal(largestFirst[0], fat32File('\\DELETED.BIN').size);
        assert.deepEqual(largestFirst, [...largestFirst].sort((a, b) => b - a));
        await page.click('.sort-btn[data-sort="size"]');
        assert.deepEqual(await sizes(), [...largestFirst].reverse());
        await page.click('.sort-btn[data-sort="name"]');
    });

    test('previews: a deleted text over 2 KB shows its first 2 KB, deleted and existing PNGs over 2 KB their head in hex', async () => {
        const { page } = opened;
        // The long-named deleted text of F: is 2,178 bytes; the preview shows its first 2,048 and says so.
        const longText = fat32File('\\A deleted file with a rather long name.txt');
        const bytes = execFileSync('icat', [fat32.imagePath, longText.inode]).subarray(0, longText.size);
        assert.equal(sha256(bytes), longText.sha256);
        await showResults(page, 'fat32 quick');
        await breadcrumbMatching(page, /^Scan Results > F: > Deleted（/);
        const shown = await previewOf(page, rowWithSize(longText.size));
        assert.equal(shown.pre, bytes.subarray(0, 2048).toString('utf8') + '\n\n' + TRUNCATION_NOTE);

        // PNG files over 2 KB are not decoded: their head shows as hex, with the same note.
        await search(page, 'picture');
        const picture = await previewOf(page, rowWithSize(fat32File('\\Data\\lost picture.png').size));
        assert.equal(picture.image, null);
        assert.match(picture.said, /^Cannot display as text, hex content below:00000000  89 50 4E 47 0D 0A 1A 0A /);
        assert.ok(picture.pre.endsWith('\n\n' + TRUNCATION_NOTE));

        // An existing file previews from the mount folder: the D: icon, listed under "Still exists only".
        await showResults(page, 'ntfs deep', 'existing');
        await search(page, 'icon');
        const icon = await previewOf(page, '#file-list .file-item[data-name="icon.png"]');
        const head = (await readFile(path.join(program.root, 'mount-D', 'Pictures', 'icon.png'))).subarray(0, 16);
        assert.ok(icon.pre.startsWith('00000000  ' + [...head].map((b) => b.toString(16).toUpperCase().padStart(2, '0')).slice(0, 8).join(' ')));
        assert.deepEqual(opened.pageErrors, []);
    });

    test('Recover Selected recovers three checked files equal to their manifest hashes', async () => {
        const { page } = opened;
        const wanted = ['\\DELETED.BIN', '\\A deleted file with a rather long name.txt', '\\Data\\removed.txt'].map(fat32File);
        await showResults(page, 'fat32 quick');
        await breadcrumbMatching(page, /^Scan Results > F: > Deleted（/);
        // The whole task's deleted files: a search with only the deleted filter.
        await search(page, 'x');
        await search(page, '');
        for (const file of wanted) await page.check(`${rowWithSize(file.size)} .file-check`);
        const folder = await mkdtemp(path.join(destination, 'selected-'));
        assert.equal(await recoverInto(page, folder, '#recover-one'), 'Recovery successful · 3 succeeded');
        const recovered = await Promise.all((await filesBelow(folder)).map(async (file) => sha256(await readFile(file))));
        assert.deepEqual(recovered.sort(), wanted.map((file) => file.sha256).sort());
    });

    test('after a search Recover Current List recovers exactly the hits', async () => {
        const { page } = opened;
        await showResults(page, 'fat32 quick');
        await breadcrumbMatching(page, /^Scan Results > F: > Deleted（/);
        await search(page, 'txt');
        const hits = await listedRows(page);
        assert.ok(hits.length >= 3, JSON.stringify(hits));
        const folder = await mkdtemp(path.join(destination, 'list-'));
        assert.equal(await recoverInto(page, folder, '#recover-batch'), `Recovery successful · ${hits.length} succeeded`);
        const recovered = await filesBelow(folder);
        assert.deepEqual(recovered.map((file) => path.basename(file)).sort(), hits.map((hit) => hit.name).sort());
        const known = new Set(deletedFiles(fat32).map((file) => file.sha256));
        for (const file of recovered) assert.ok(known.has(sha256(await readFile(file))), file);
    });

    test('Recover Current List onto the scanned drive is refused: the reason whole as its one message, no success', async () => {
        const { page } = opened;
        await showResults(page, 'ntfs deep');
        await breadcrumbMatching(page, /^Scan Results > D: > Deleted（/);
        const onTheDrive = path.join(program.root, 'mount-D', 'Recovered');
        await page.fill('#recover-dest', onTheDrive);
        await page.click('#recover-batch');
        await page.waitForSelector('#scan-progress.recover-outcome', { timeout: SCAN_TIME_LIMIT });
        const panel = await page.$eval('#scan-progress', (element) => {
            const said = element.querySelector('#progress-text');
            return {
                classes: Array.from(element.classList).sort(),
                fill: element.querySelector('#progress-fill').style.width,
                text: said.textContent,
                title: said.title,
                clipped: said.scrollWidth > said.clientWidth || said.scrollHeight > said.clientHeight,
                resultShown: !element.querySelector('#recover-result').classList.contains('hidden'),
            };
        });
        const reason =
            'The destination is on the drive the deleted data is read from; ' +
            'choose a folder on another drive so the data is not overwritten';
        assert.deepEqual(panel, {
            classes: ['global-scan-progress', 'progress-panel', 'recover-outcome', 'refused'],
            fill: '0%',
            text: reason,
            title: reason,
            clipped: false,
            resultShown: false,
        });
        assert.equal(existsSync(onTheDrive), false);
        await page.click('#dismiss-progress');
        assert.deepEqual(opened.pageErrors, []);
    });

    test('a loaded scan file whose names and types carry markup shows them as text and runs nothing', async () => {
        const { page } = opened;
        const sent = recordCommands(page);
        // A 1 x 1 PNG: small enough to be decoded and shown as an image.
        const pixel = Buffer.from(
            'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC',
            'base64'
        );
        // Inside the folder the loaded scan names as its source: the program reads a task's files from there only.
        const pixelFile = path.join(program.folder, 'pixel.png');
        const noteFile = path.join(program.folder, 'note.txt');
        const note = '<img src=x onerror="window.__ran = 1"><script>window.__ran = 2</script>';
        await writeFile(pixelFile, pixel);
        await writeFile(noteFile, note);
        const taskId = '5d0c1f3e-9a53-4d5f-8f0e-markup000001';
        const file = (id, name, mimeType, category, recoverablePath, size) => ({
            id, taskId, path: '/M/' + name, name, size, mimeType, category, deleted: false, recoverablePath, inode: null,
            modifiedAt: null,
        });
        const scanFile = {
            export_date: '2026-05-20T10:00:00Z',
            tasks_with_files: [
                {
                    files: [
                        file(1, '<img src=x onerror="window.__ran = 3">.txt', 'text/<script>window.__ran = 4</script>',
                            'document', noteFile, note.length),
                        file(2, '<svg onload="window.__ran = 5">.png', 'image/png"><img src=x onerror="window.__ran = 6">',
                            'image', pixelFile, pixel.length),
                    ],
                    task: {
                        id: taskId, name: 'markup <b>scan</b>', mode: 'quick', sourceType: 'folder', source: program.folder,
                        status: 'completed', progress: 1, message: null, createdAt: '2026-05-20T10:00:00Z',
                        updatedAt: '2026-05-20T10:00:00Z',
                    },
                },
            ],
            version: '1.0',
        };
        const scanPath = path.join(program.root, 'markup-scan.json');
        await writeFile(scanPath, JSON.stringify(scanFile));
        await loadScanFile(page, scanPath);
        assert.equal(await nextAlert(page), 'Scan info loaded successfully');
        assert.deepEqual(sent.find((call) => call.command === 'import_scan_info').args, { scanData: scanFile });

        await showResults(page, 'markup <b>scan</b>', '');
        const rows = await listedRows(page);
        assert.deepEqual(rows.map((row) => row.name).sort(), scanFile.tasks_with_files[0].files.map((f) => f.name).sort());
        const [noteName, pixelName] = scanFile.tasks_with_files[0].files.map((f) => f.name);
        const rowOf = (name) => `#file-list .file-item[data-id="${rows.find((row) => row.name === name).id}"]`;
        const textShown = await previewOf(page, rowOf(noteName));
        assert.equal(textShown.pre, note);
        assert.equal(await text(page, '#file-props dd'), noteName);
        const imageShown = await previewOf(page, rowOf(pixelName));
        assert.match(imageShown.image, /^data:image\/png;base64,[A-Za-z0-9+/=]+$/);
        assert.equal(imageShown.decoded, true);
        assert.equal(
            await page.$$eval('#file-list img, #file-list svg, #file-props img, #file-props script, #tasks-body b', (e) => e.length),
            0
        );
        assert.equal(await page.evaluate(() => window.__ran), undefined);
        assert.deepEqual(opened.pageErrors, []);
    });

    test('a scan file holding the JSON null or an array alerts its text and imports nothing', async () => {
        const { page } = opened;
        const sent = recordCommands(page);
        for (const [content, said] of [
            ['null', 'Failed to load scan info'],
            ['[{"tasks_with_files": []}]', 'Invalid scan file format'],
        ]) {
            const file = path.join(program.root, 'odd-scan.json');
            await writeFile(file, content);
            await loadScanFile(page, file);
            assert.equal(await nextAlert(page), said, content);
        }
        assert.deepEqual(sent.filter((call) => call.command === 'import_scan_info'), []);
    });

    test('tool paths saved in the settings are there after a reload', async () => {
        const { page } = opened;
        const paths = { ddrescue: '/opt/tools/ddrescue', fls: '/opt/tools/fls' };
        // No visible control leads to the settings view.
        await page.evaluate(() => showView('settings'));
        for (const [name, value] of Object.entries(paths)) await page.fill(`#settings-form [name="${name}"]`, value);
        await page.click('#settings-form button[type="submit"]');
        assert.equal(await nextAlert(page), 'Saved');
        await page.reload();
        await waitForBoot(page);
        await page.waitForFunction(() => document.querySelector('#settings-form [name="fls"]').value !== '');
        for (const [name, value] of Object.entries(paths))
            assert.equal(await page.inputValue(`#settings-form [name="${name}"]`), value, name);
        // Empty fields again, so that the program finds its tools as before.
        await page.evaluate(() => showView('settings'));
        for (const name of Object.keys(paths)) await page.fill(`#settings-form [name="${name}"]`, '');
        await page.click('#settings-form button[type="submit"]');
        assert.equal(await nextAlert(page), 'Saved');
    });
});

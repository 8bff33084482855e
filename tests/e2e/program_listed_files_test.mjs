// What the page shows of a volume fls lists, against the real program in bridge mode: E: is a copy of the exFAT test
// image whose deleted folder \Old the root no longer names (fls then finds its files only in its virtual orphan
// folder), F: the FAT32 test image; neither has a mount folder. The NTFS test image is scanned as an image file.
// Every deleted file is listed with its size and the type its name gives, the orphans below the drive's Lost Path,
// and nothing fls makes up.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge } from './program-bridge.mjs';
import {
    breadcrumbMatching,
    commandsSettled,
    finalStatusOf,
    openResults,
    search,
    startScan,
    watchCommands,
} from './program-page.mjs';

const skip = missingProgramOrFixtures();

// The image with the entry set of \Old in the root (its File, Stream and File Name entries) zeroed, as when new
// entries take its place; what \Old held lies on in its cluster.
async function exfatWithOldFolderOrphaned(imagePath, target) {
    const image = await readFile(imagePath);
    const nameEntry = Buffer.from([0x41, 0x00, 0x4f, 0x00, 0x6c, 0x00, 0x64, 0x00, 0x00, 0x00]);
    for (let at = 64; at + 32 <= image.length; at += 32) {
        if (image.subarray(at, at + nameEntry.length).equals(nameEntry) && image[at - 32] === 0x40 && image[at - 64] === 0x05) {
            image.fill(0, at - 64, at + 32);
            await writeFile(target, image);
            return;
        }
    }
    throw new Error('no entry set of \\Old in ' + imagePath);
}

const TYPE_OF_EXTENSION = { txt: 'document', pdf: 'document', png: 'image', jpg: 'image', bin: 'other' };
const typeOf = (name) => TYPE_OF_EXTENSION[name.slice(name.lastIndexOf('.') + 1).toLowerCase()];
const finalName = (file) => file.path.slice(file.path.lastIndexOf('\\') + 1);

// The file list as shown: name, size and type column of each row.
const shownRows = (page) =>
    page.$$eval('#file-list .file-item', (rows) =>
        rows.map((row) => ({
            name: row.dataset.name,
            size: Number(row.dataset.size),
            type: row.querySelector('.col-type').textContent,
        }))
    );

// Searching for each file's name shows it alone, with its size and the type its name gives.
async function expectEachFoundAlone(page, files) {
    for (const file of files) {
        await search(page, finalName(file));
        assert.deepEqual(
            await shownRows(page),
            [{ name: finalName(file), size: file.size, type: typeOf(finalName(file)) }],
            file.path
        );
    }
}

describe('deleted files listed by fls', { skip }, () => {
    let browser;
    let program;
    let opened;
    let folder;
    const exfat = skip ? null : loadFixture('exfat');
    const fat32 = skip ? null : loadFixture('fat32');
    const ntfs = skip ? null : loadFixture('ntfs');
    before(async () => {
        folder = await mkdtemp(path.join(tmpdir(), 'quillmar-orphans-'));
        const image = path.join(folder, 'exfat-orphans.img');
        await exfatWithOldFolderOrphaned(exfat.imagePath, image);
        browser = await launchBrowser();
        program = await startBridge({
            drives: {
                auto: false,
                drives: [
                    { letter: 'E', device: image, fs: 'exFAT', type: 'Removable', label: 'CARD' },
                    { letter: 'F', device: fat32.imagePath, fs: 'FAT32', type: 'Fixed', label: 'DATA' },
                ],
            },
        });
        opened = await openProgramPage(browser, program);
        watchCommands(opened.page);
    });
    after(async () => {
        await opened?.context.close();
        await browser?.close();
        await program?.stop();
        if (folder) await rm(folder, { recursive: true, force: true });
    });

    test('E: lists every deleted file with its size and type, the orphans below Lost Path, no $OrphanFiles', async () => {
        const { page } = opened;
        await startScan(page, { sourceType: 'folder', path: 'E:\\', name: 'exfat orphans' });
        assert.equal(await finalStatusOf(page, 'exfat orphans'), 'Completed');
        await openResults(page, 'exfat orphans');
        await page.click('#tree-expand-all');
        await page.waitForSelector('#dir-tree .tree-node[data-name="Lost Path"]');
        const folders = await page.$$eval('#dir-tree .tree-node', (rows) => rows.map((row) => row.dataset.name));
        assert.ok(!folders.some((name) => /OrphanFile|\$/.test(name)), folders.join(', '));

        await page.selectOption('#deleted-filter', 'deleted');
        const deleted = exfat.files.filter((file) => file.deleted && !file.folder);
        assert.equal(deleted.length, 9);
        await expectEachFoundAlone(page, deleted);

        await search(page, '');
        await page.click('#dir-tree .tree-node[data-name="Lost Path"] > .label');
        await breadcrumbMatching(page, /^Scan Results > E: > Lost Path（/);
        const orphans = (await shownRows(page)).map((row) => row.name).sort();
        assert.deepEqual(orphans, ['notes.txt', 'photo.jpg']);
        assert.deepEqual(opened.pageErrors, []);
    });

    test('the Images filter of a FAT task lists its named deleted picture', async () => {
        const { page } = opened;
        await startScan(page, { sourceType: 'volume', device: 'F:\\', name: 'fat32 pictures' });
        assert.equal(await finalStatusOf(page, 'fat32 pictures'), 'Completed');
        await openResults(page, 'fat32 pictures');
        await page.selectOption('#deleted-filter', 'deleted');
        await page.selectOption('#type-filter', 'image');
        await breadcrumbMatching(page, /^All Types: image$/);
        const picture = fat32.files.find((file) => file.path === '\\Data\\lost picture.png');
        assert.deepEqual(await shownRows(page), [{ name: 'lost picture.png', size: picture.size, type: 'image' }]);
        assert.deepEqual(opened.pageErrors, []);
    });

    // fls names the image's unused reserved records OrphanFile-16 to -23 in its orphan folder.
    test('an image scan of the NTFS image lists every deleted file with its size and type, no OrphanFile', async () => {
        const { page } = opened;
        await startScan(page, { mode: 'deep', sourceType: 'image', path: ntfs.imagePath, name: 'ntfs image' });
        assert.equal(await finalStatusOf(page, 'ntfs image'), 'Completed');
        // The filters still hold what the test before chose; their listing of that task must not be taken for this.
        await page.click('.nav[data-view="results"]');
        await page.selectOption('#type-filter', '');
        await page.selectOption('#deleted-filter', 'deleted');
        await commandsSettled(page);
        await openResults(page, 'ntfs image');
        await search(page, 'OrphanFile');
        assert.deepEqual(await shownRows(page), []);

        // Every deleted file but the thousand empty ones of \Many, of which one stands for all (the image scan suite
        // checks each).
        const many = (file) => file.path.startsWith('\\Many\\');
        const deleted = ntfs.files.filter(
            (file) => file.deleted && !file.folder && (!many(file) || file.path === '\\Many\\file0001.txt')
        );
        assert.equal(deleted.length, 8);
        await expectEachFoundAlone(page, deleted);

        await search(page, '');
        await page.selectOption('#type-filter', 'image');
        await breadcrumbMatching(page, /^All Types: image$/);
        const picture = ntfs.files.find((file) => file.path === '\\Data\\Old\\scan.png');
        assert.deepEqual(await shownRows(page), [{ name: 'scan.png', size: picture.size, type: 'image' }]);

        assert.deepEqual(opened.pageErrors, []);
    });
});

// Letters registered from an image without a mount folder, as the README says to scan an image as a drive, against
// the real program in bridge mode: the wizard's roads to such a letter scan its volume, and a folder below its root
// is refused with what to do instead. D: is the NTFS test image, E: the exFAT one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge } from './program-bridge.mjs';
import {
    finalStatusOf,
    listedRows,
    openResults,
    progressTextMatching,
    recordCommands,
    search,
    startScan,
} from './program-page.mjs';

const skip = missingProgramOrFixtures();

const deletedFiles = (name) => loadFixture(name).files.filter((file) => file.deleted && !file.folder);
const finalName = (file) => file.path.slice(file.path.lastIndexOf('\\') + 1);

// The banner of a completed scan: its permanently deleted count and its total.
async function completedCounts(page) {
    const banner = await progressTextMatching(page, /^Scan complete — /);
    const counts = /Scan complete: (\d+) permanently deleted \(total (\d+) files\)/.exec(banner);
    assert.ok(counts, banner);
    return { deleted: Number(counts[1]), total: Number(counts[2]) };
}

// The names a search lists under the deleted filter, which searches the whole task.
async function deletedNamesFound(page, query) {
    await page.selectOption('#deleted-filter', 'deleted');
    await search(page, query);
    return (await listedRows(page)).map((row) => row.name);
}

describe('letters without a mount folder', { skip }, () => {
    let browser;
    let program;
    let opened;
    before(async () => {
        browser = await launchBrowser();
        program = await startBridge({ fixtures: true, mounted: false });
        opened = await openProgramPage(browser, program);
    });
    after(async () => {
        await opened?.context.close();
        await browser?.close();
        await program?.stop();
    });

    test('D: chosen as "Volume (recommended)" is scanned as the folder D:\\ and lists its deleted files', async () => {
        const { page } = opened;
        const sent = recordCommands(page);
        await startScan(page, { sourceType: 'volume', device: 'D:\\', name: 'ntfs unmounted' });
        assert.equal(await finalStatusOf(page, 'ntfs unmounted'), 'Completed');
        assert.deepEqual(sent.find((call) => call.command === 'start_scan').args.request, {
            name: 'ntfs unmounted',
            mode: 'quick',
            sourceType: 'folder',
            source: 'D:\\',
            allowSystem: true,
        });
        // Nothing of the volume is listed as existing: every file found is a deleted one, at least the 1,000 of
        // \Many and \Data\a.txt, as when the letter has a mount folder.
        const counts = await completedCounts(page);
        assert.equal(counts.total, counts.deleted);
        assert.ok(counts.deleted >= 1001, JSON.stringify(counts));
        await openResults(page, 'ntfs unmounted');
        for (const name of ['a.txt', 'file0001.txt', 'file1999.txt'])
            assert.deepEqual(await deletedNamesFound(page, name), [name]);
        assert.deepEqual(opened.pageErrors, []);
    });

    test("a deep folder scan of E:\\ scans the exFAT volume and completes with the image's deleted files", async () => {
        const { page } = opened;
        await startScan(page, { mode: 'deep', sourceType: 'folder', path: 'E:\\', name: 'exfat unmounted' });
        assert.equal(await finalStatusOf(page, 'exfat unmounted'), 'Completed');
        const deleted = deletedFiles('exfat');
        assert.deepEqual(await completedCounts(page), { deleted: deleted.length, total: deleted.length });
        await openResults(page, 'exfat unmounted');
        for (const file of deleted)
            assert.ok((await deletedNamesFound(page, finalName(file))).includes(finalName(file)), file.path);
    });

    test('a folder below the root of such a letter fails and says to scan the drive instead', async () => {
        const { page } = opened;
        await startScan(page, { sourceType: 'folder', path: 'D:\\Data', name: 'ntfs folder unmounted' });
        assert.equal(await finalStatusOf(page, 'ntfs folder unmounted'), 'Failed');
        assert.equal(
            await progressTextMatching(page, /^Failed — /),
            'Failed — invalid source: D:\\Data cannot be listed: D: has no mount folder; scan the drive instead'
        );
    });
});

// Boot, language and theme against the real program in bridge mode (empty storage, stored values, a reload).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { readFileSync, statSync } from 'node:fs';
import { loadFixture, missingProgramOrFixtures, openProgramPage, startBridge, waitForBoot } from './program-bridge.mjs';
import { finalStatusOf, recordCommands, startScan } from './program-page.mjs';

const skip = missingProgramOrFixtures();
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const themeAttribute = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const stored = (page, key) => page.evaluate((name) => localStorage.getItem(name), key);

async function chooseFromMenu(page, menu, entry, item) {
    await page.click(`.menu-item[data-menu="${menu}"]`);
    await page.hover(`[data-action="${entry}"]`);
    await page.click(item);
}

describe('boot against the program', { skip }, () => {
    let browser;
    let program;
    before(async () => {
        browser = await launchBrowser();
        program = await startBridge({ fixtures: true });
    });
    after(async () => {
        await browser?.close();
        await program?.stop();
    });

    async function withPage(options, body) {
        const opened = await openProgramPage(browser, program, options);
        try {
            await body(opened);
            assert.deepEqual(opened.pageErrors, [], 'uncaught page errors');
        } finally {
            await opened.context.close();
        }
    }

    test('starts in English and the light theme with empty storage, listing the drive table', async () => {
        await withPage({}, async ({ page }) => {
            assert.equal(await themeAttribute(page), 'light');
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
            assert.equal(await text(page, '#check-en'), '✓');
            assert.equal(await text(page, '#check-cn'), '');
            assert.equal(await text(page, '#check-theme-light'), '✓');
            assert.equal(await text(page, '#view-home h1'), 'Welcome to Quillmar');
            const values = await page.$$eval('#device-list option', (options) => options.map((o) => o.value));
            for (const drive of ['D:\\', 'F:\\']) assert.ok(values.includes(drive), `${drive} in ${values}`);
            assert.ok(values.some((value) => /E:/.test(value)), `E: in ${values}`);
        });
    });

    test('boot and two scans log no console error; a reload lists both tasks without Refresh', async () => {
        await withPage({}, async ({ page }) => {
            // The console also tells of every request the bridge refused (the page's icon among them).
            const consoleErrors = [];
            page.on('console', (message) => message.type() === 'error' && consoleErrors.push(message.text()));
            await page.reload();
            await waitForBoot(page);
            for (const [device, name] of [
                ['F:\\', 'first scan'],
                ['D:\\', 'second scan'],
            ]) {
                await startScan(page, { sourceType: 'volume', device, name });
                assert.equal(await finalStatusOf(page, name), 'Completed', name);
            }
            await page.reload();
            await waitForBoot(page);
            const listed = () =>
                page.$$eval('#tasks-body tr[data-task-id]', (rows) => rows.map((row) => row.cells[0].textContent.trim()));
            await page
                .waitForFunction(() => document.querySelectorAll('#tasks-body tr[data-task-id]').length === 2, null, {
                    timeout: 10_000,
                })
                .catch(async () => assert.fail(`the task list shows ${JSON.stringify(await listed())} after the reload`));
            assert.deepEqual(await listed(), ['second scan', 'first scan']);
            assert.deepEqual(consoleErrors, []);
        });
    });

    test('a stored "xx" gives English with its tick', async () => {
        await withPage({ storage: { 'quillmaren-lang': 'xx' } }, async ({ page }) => {
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
            assert.equal(await text(page, '#check-en'), '✓');
            assert.equal(await text(page, '.nav[data-view="scan"] span'), 'New Scan');
        });
    });

    test('language and theme survive a reload', async () => {
        await withPage({}, async ({ page }) => {
            await chooseFromMenu(page, 'help', 'language', '[data-lang="cn"]');
            await chooseFromMenu(page, 'settings', 'theme', '[data-theme="dark"]');
            assert.equal(await stored(page, 'quillmaren-lang'), 'cn');
            assert.equal(await stored(page, 'quillmaren-theme'), 'dark');
            await page.reload();
            await waitForBoot(page);
            assert.equal(await themeAttribute(page), null);
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
            assert.equal(await text(page, '#check-cn'), '✓');
            assert.equal(await text(page, '#check-theme-dark'), '✓');
            assert.equal(await text(page, '.nav[data-view="tasks"] span'), '任务');
        });
    });

    test('choosing the language and theme already active sends and stores nothing', async () => {
        await withPage({ storage: { 'quillmaren-lang': 'en', 'quillmaren-theme': 'light' } }, async ({ page }) => {
            const sent = recordCommands(page);
            await chooseFromMenu(page, 'help', 'language', '[data-lang="en"]');
            await chooseFromMenu(page, 'settings', 'theme', '[data-theme="light"]');
            // A locale sent now would reach the program within this wait. (Boot's last status probes may still come.)
            await page.waitForTimeout(300);
            assert.deepEqual(sent.filter((call) => call.command === 'set_ui_locale'), []);
            assert.equal(await stored(page, 'quillmaren-lang'), 'en');
            assert.equal(await stored(page, 'quillmaren-theme'), 'light');
            assert.equal(await page.$$eval('.menu-dropdown.open', (open) => open.length), 0);
        });
    });

    test('the wizard lists the drive table in its three groups, each volume by the path it is scanned through', async () => {
        // "16.0 MB": the size as the page writes it, here of the image file behind the letter.
        const size = (name) => (statSync(loadFixture(name).imagePath).size / 1048576).toFixed(1) + ' MB';
        await withPage({}, async ({ page }) => {
            const groups = await page.$$eval('#device-list optgroup', (found) =>
                found.map((group) => [
                    group.label,
                    Array.from(group.children, (option) => [option.value, option.dataset.mount, option.textContent]),
                ])
            );
            assert.deepEqual(groups, [
                ['USB Storage', [['\\\\.\\E:', 'E:\\', `E: USB (exFAT) (${size('exfat')})`]]],
                [
                    'Local Disks',
                    [
                        ['D:\\', 'D:\\', `D: Disk (NTFS) (${size('ntfs')})`],
                        ['F:\\', 'F:\\', `F: Disk (FAT32) (${size('fat32')})`],
                    ],
                ],
                [
                    'Physical Disks',
                    [['\\\\.\\PhysicalDrive1', '\\\\.\\PhysicalDrive1', `Test disk image [Unknown] (${size('disk')})`]],
                ],
            ]);
            assert.equal(await page.$$eval('#device-list > option', (loose) => loose.length), 0);
        });
    });
});

describe('a drives.json entry the program cannot use', { skip }, () => {
    test('is named under the device list and logged once, while the other drives load', async () => {
        const missing = '/nonexistent/missing.img';
        const browser = await launchBrowser();
        const program = await startBridge({
            drives: {
                auto: false,
                drives: [{ letter: 'E', device: loadFixture('exfat').imagePath, fs: 'exFAT', type: 'Removable' }],
                disks: [{ number: 2, device: missing, letters: ['G'] }],
            },
        });
        try {
            const { context, page } = await openProgramPage(browser, program);
            await page.click('.nav[data-view="scan"]');
            const values = await page.$$eval('#device-list option', (options) => options.map((o) => o.value));
            assert.deepEqual(values, ['\\\\.\\E:']);
            const said = `drives.json disks[0] (disk 2, ${missing}): open ${missing}: No such file or directory (os error 2)`;
            const lines = () => page.$$eval('#device-refusals p', (found) => found.map((p) => p.textContent));
            assert.deepEqual(await lines(), [said]);
            assert.equal(await page.isVisible('#device-refusals'), true);

            await page.click('#refresh-devices');
            await waitForBoot(page);
            assert.deepEqual(await lines(), [said]);
            const log = readFileSync(program.dataFolder + '/log/app.log', 'utf8');
            assert.equal(log.split('\n').filter((line) => line.endsWith('left out ' + said)).length, 1, log);
            await context.close();
        } finally {
            await browser.close();
            await program.stop();
        }
    });
});

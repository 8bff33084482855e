// Boot, language and theme against the real program in bridge mode (empty storage, stored values, a reload).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { missingProgramOrFixtures, openProgramPage, startBridge, waitForBoot } from './program-bridge.mjs';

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
});

// Boot, languages and themes, the platform probe, menus and views, against the scripted fake bridge.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakeBridge, settle, suite } from './harness.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

const withPage = (options, body) => browser.withPage(options, body);

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const stored = (page, key) => page.evaluate((name) => localStorage.getItem(name), key);
const themeAttribute = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));

async function chooseFromMenu(page, menu, entry, item) {
    await page.click(`.menu-item[data-menu="${menu}"]`);
    await page.hover(`[data-action="${entry}"]`);
    await page.click(item);
}

describe('boot', () => {
    test('runs its steps in order once the locale call has settled, and keeps the tasks it listed', async () => {
        const task = { id: 't1', name: 'earlier scan', mode: 'quick', status: 'completed', progress: 1, message: '' };
        for (const serviceUp of [true, false]) {
            const bridge = new FakeBridge().on('list_tasks', [task]);
            let releaseLocale;
            bridge.on('set_ui_locale', () => new Promise((resolve, reject) => (releaseLocale = reject)));
            bridge.on('get_vesko_service_status', { available: serviceUp, elevated: false, started: false, message: '' });
            const openedPromise = browser.open({ bridge });
            // Nothing after the locale call goes out while it is unanswered; a rejection lets boot go on.
            await bridge.waitFor('set_ui_locale');
            assert.deepEqual(bridge.commands(), ['list_tasks', 'set_ui_locale']);
            releaseLocale('locale refused');
            const opened = await openedPromise;
            const service = serviceUp
                ? ['get_vesko_service_status', 'is_elevated', 'is_elevated']
                : ['get_vesko_service_status', 'ensure_vesko_service_cmd', 'is_elevated'];
            assert.deepEqual(bridge.commands(), [
                'list_tasks',
                'set_ui_locale',
                'list_tasks',
                'get_platform',
                'list_devices_enriched',
                'get_config',
                ...service,
            ]);
            const listeners = await opened.page.evaluate(() =>
                ['scan-progress', 'scan-tree-layer-updated', 'scan-tree-updated', 'task-status', 'recover-progress', 'recover-finished'].map(
                    (name) => window.__fakeBridge.listenerCount(name)
                )
            );
            assert.deepEqual(listeners, [1, 1, 1, 1, 1, 1]);
            // The first listing was answered before the reset; the table and the results selector still list it.
            await opened.page.waitForFunction(() => document.querySelectorAll('#tasks-body tr[data-task-id]').length > 0);
            assert.deepEqual(
                await opened.page.$$eval('#tasks-body tr[data-task-id], #result-task option', (rows) =>
                    rows.map((row) => row.dataset.taskId || row.value)
                ),
                ['t1', '', 't1']
            );
            await opened.context.close();
        }
    });

    test('starts in English and the light theme with empty storage', async () => {
        await withPage({}, async ({ page, bridge }) => {
            assert.equal(await themeAttribute(page), 'light');
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
            assert.equal(await page.title(), 'Quillmar');
            assert.equal(await text(page, '#check-en'), '✓');
            assert.equal(await text(page, '#check-cn'), '');
            assert.equal(await text(page, '#check-theme-light'), '✓');
            assert.equal(await text(page, '.nav[data-view="scan"] span'), 'New Scan');
            assert.deepEqual(bridge.argsOf('set_ui_locale'), [{ locale: 'en' }]);
        });
    });

    test('an unknown stored language reads as English', async () => {
        await withPage({ storage: { 'quillmaren-lang': 'xx' } }, async ({ page, bridge }) => {
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
            assert.equal(await text(page, '#check-en'), '✓');
            assert.equal(await text(page, '#view-home h1'), 'Welcome to Quillmar');
            assert.deepEqual(bridge.argsOf('set_ui_locale'), [{ locale: 'en' }]);
        });
    });

    test('an unknown stored theme shows the dark theme with neither entry ticked; Dark then stores dark', async () => {
        await withPage({ storage: { 'quillmaren-theme': 'xx' } }, async ({ page }) => {
            assert.equal(await themeAttribute(page), null);
            assert.equal(await text(page, '#check-theme-dark'), '');
            assert.equal(await text(page, '#check-theme-light'), '');
            await chooseFromMenu(page, 'settings', 'theme', '[data-theme="dark"]');
            assert.equal(await stored(page, 'quillmaren-theme'), 'dark');
            assert.equal(await text(page, '#check-theme-dark'), '✓');
        });
    });

    test('the older keys are read and never written', async () => {
        await withPage({ storage: { 'vesko-lang': 'cn', 'vesko-theme': 'dark' } }, async ({ page }) => {
            assert.equal(await themeAttribute(page), null);
            assert.equal(await text(page, '.nav[data-view="scan"] span'), '新建扫描');
            assert.equal(await stored(page, 'quillmaren-lang'), null);
            assert.equal(await stored(page, 'quillmaren-theme'), null);
        });
    });

    test('language and theme survive a reload; choosing the active value sends and stores nothing', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await chooseFromMenu(page, 'help', 'language', '[data-lang="en"]');
            await chooseFromMenu(page, 'settings', 'theme', '[data-theme="light"]');
            assert.equal(bridge.argsOf('set_ui_locale').length, 1);
            assert.equal(await stored(page, 'quillmaren-lang'), null);
            assert.equal(await stored(page, 'quillmaren-theme'), null);

            await chooseFromMenu(page, 'help', 'language', '[data-lang="cn"]');
            await chooseFromMenu(page, 'settings', 'theme', '[data-theme="dark"]');
            await settle(page);
            assert.deepEqual(bridge.argsOf('set_ui_locale').at(-1), { locale: 'zh' });
            assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
            assert.equal(await text(page, '#check-cn'), '✓');
            assert.equal(await text(page, '#check-en'), '');

            bridge.calls.length = 0;
            await page.reload();
            await bridge.waitFor('is_elevated');
            assert.equal(await themeAttribute(page), null);
            assert.equal(await text(page, '.nav[data-view="tasks"] span'), '任务');
            assert.equal(await page.title(), 'Quillmar');
            assert.deepEqual(bridge.argsOf('set_ui_locale'), [{ locale: 'zh' }]);
        });
    });

    test('the first-paint script sets the stored theme before the page script runs', async () => {
        for (const [theme, attribute] of [['light', 'light'], ['dark', null], [undefined, 'light']]) {
            const storage = theme ? { 'quillmaren-theme': theme } : {};
            const context = await browser.browser.newContext();
            await context.addInitScript((seed) => {
                for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
            }, storage);
            await context.route('**/app.js', (route) => route.abort());
            const page = await context.newPage();
            await page.goto(browser.server.url + '/index.html');
            assert.equal(await themeAttribute(page), attribute, String(theme));
            await context.close();
        }
    });

    test('a language switch re-translates marked elements and restores the source hint markup', async () => {
        await withPage({}, async ({ page }) => {
            await page.click('.nav[data-view="scan"]');
            await page.selectOption('#source-type', 'image');
            assert.equal(await text(page, '#source-hint'), 'Select an image file to scan.');
            await chooseFromMenu(page, 'help', 'language', '[data-lang="cn"]');
            assert.equal(await page.$eval('#source-hint b', (b) => b.textContent), 'Quillmar 服务');
            assert.equal(await page.getAttribute('#file-search', 'placeholder'), '搜索文件…');
            assert.equal(await page.getAttribute('#deleted-filter', 'title'), '显示已删除文件、现有文件或全部');
            assert.equal(await text(page, '#deleted-filter option[value="deleted"]'), '仅已删除（可恢复）');
        });
    });

    test('the destination warning survives a language switch', async () => {
        await withPage({}, async ({ page }) => {
            await page.evaluate(() => {
                const hint = document.getElementById('recover-dest-hint');
                hint.classList.add('warn');
                hint.textContent = 'warning shown';
            });
            await chooseFromMenu(page, 'help', 'language', '[data-lang="cn"]');
            assert.equal(await text(page, '#recover-dest-hint'), 'warning shown');
        });
    });
});

describe('platform, service and tip', () => {
    test('another platform loses the volume source type and shows the hint of what is chosen', async () => {
        const bridge = new FakeBridge().on('get_platform', 'linux');
        await withPage({ bridge }, async ({ page }) => {
            const values = await page.$$eval('#source-type option', (options) => options.map((o) => o.value));
            assert.deepEqual(values, ['device', 'image', 'folder']);
            assert.equal(await text(page, '#source-hint'), 'Quick scan: scan deleted items on each mounted partition.');
        });
    });

    test('the administrator tip hides when the program runs elevated and shows when the answer fails', async () => {
        for (const [answer, hidden] of [[true, true], [false, false], ['fail', false]]) {
            const bridge = new FakeBridge().on('is_elevated', () => {
                if (answer === 'fail') throw 'status unavailable';
                return answer;
            });
            await withPage({ bridge }, async ({ page }) => {
                await settle(page);
                const isHidden = await page.$eval('.home-admin-tip', (tip) => tip.classList.contains('hidden'));
                assert.equal(isHidden, hidden, String(answer));
            });
        }
    });

    test('without the shell the page boots on its own answers', async () => {
        const opened = await browser.open({ commands: false, events: false });
        const { page, pageErrors } = opened;
        await page.waitForFunction(() => document.querySelector('#device-list option')?.textContent === 'No disks found');
        assert.equal(await page.$eval('#tasks-body', (body) => body.children.length), 0);
        assert.equal(await page.$eval('.home-admin-tip', (tip) => tip.classList.contains('hidden')), false);
        assert.deepEqual(pageErrors, []);
        await opened.context.close();
    });

    test('Visit Website opens the product page through the shell', async () => {
        await withPage({}, async ({ page }) => {
            await page.click('.menu-item[data-menu="help"]');
            await page.click('[data-action="visit-website"]');
            assert.deepEqual(await page.evaluate(() => window.__fakeBridge.opened), ['https://tobenik.com/quillmar/']);
            assert.equal(await page.$$eval('.menu-dropdown.open', (open) => open.length), 0);
        });
    });
});

describe('menus and views', () => {
    const openMenus = (page) => page.$$eval('.menu-dropdown.open', (open) => open.map((d) => d.id));

    test('click opens, a second click closes, hover switches only while open, outside click closes', async () => {
        await withPage({}, async ({ page }) => {
            await page.hover('.menu-item[data-menu="help"]');
            assert.deepEqual(await openMenus(page), []);
            await page.click('.menu-item[data-menu="file"]');
            assert.deepEqual(await openMenus(page), ['menu-file']);
            await page.hover('.menu-item[data-menu="help"]');
            assert.deepEqual(await openMenus(page), ['menu-help']);
            await page.click('.menu-item[data-menu="help"] .menu-title');
            assert.deepEqual(await openMenus(page), []);
            await page.click('.menu-item[data-menu="settings"]');
            await page.mouse.click(700, 600);
            assert.deepEqual(await openMenus(page), []);
        });
    });

    test('sidebar buttons switch views; cards set the wizard mode', async () => {
        await withPage({}, async ({ page }) => {
            for (const view of ['scan', 'tasks', 'results', 'home']) {
                await page.click(`.nav[data-view="${view}"]`);
                const shown = await page.$$eval('.view.active', (views) => views.map((v) => v.id));
                assert.deepEqual(shown, ['view-' + view]);
                assert.equal(await page.getAttribute('main.content', 'data-active-view'), view);
            }
            assert.equal(await page.isVisible('.nav[data-view="settings"]'), false);
            const cards = [['#view-home .card:not([data-mode])', 'quick', 'volume'], ['.card[data-mode="deep"]', 'deep', 'volume'], ['.card[data-mode="folder"]', 'folder', 'folder']];
            for (const [card, mode, sourceType] of cards) {
                await page.click('.nav[data-view="home"]');
                await page.click(card);
                assert.equal(await page.getAttribute('main.content', 'data-active-view'), 'scan');
                assert.equal(await page.inputValue('#scan-mode'), mode);
                assert.equal(await page.inputValue('#source-type'), sourceType);
                assert.equal(await page.isVisible('#path-picker'), sourceType === 'folder');
            }
        });
    });
});

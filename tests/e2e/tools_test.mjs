// The File menu's scan file entries, the settings form and the About dialog with its update panel.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakeBridge, settle, suite } from './harness.mjs';
import { waitUntil } from './fake-index.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

const withPage = (options, body) => browser.withPage(options, body);
const alerts = (page) => page.evaluate(() => window.__fakeBridge.alerts.slice());
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

async function menu(page, action) {
    await page.click('.menu-item[data-menu="file"]');
    await page.click(`[data-action="${action}"]`);
}

async function loadScanFile(page, content) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), menu(page, 'load-scan')]);
    assert.equal(await chooser.element().getAttribute('accept'), '.json,.scan');
    await chooser.setFiles({ name: 'scan.json', mimeType: 'application/json', buffer: Buffer.from(content) });
}

describe('scan file menu', () => {
    test('a loaded scan file is handed to the program whole, the task list reloaded and success told', async () => {
        const tasks = [];
        const bridge = new FakeBridge().on('import_scan_info', ({ scanData }) => {
            tasks.push({ id: 'imported', name: 'n', mode: 'quick', status: 'completed', progress: 1, message: '' });
            return scanData.tasks_with_files ? 1 : scanData.tasks.length;
        });
        bridge.on('list_tasks', () => tasks);
        await withPage({ bridge }, async ({ page }) => {
            for (const data of [
                { version: '2.0', export_date: 'x', tasks_with_files: [{ task: { id: 'a' }, files: [] }] },
                { tasks: [{ id: 'legacy', name: '<b>old</b>' }] },
            ]) {
                await loadScanFile(page, JSON.stringify(data));
                await waitUntil(page, (n) => window.__fakeBridge.alerts.length === n, bridge.argsOf('import_scan_info').length + 1, 'alert');
                assert.deepEqual(bridge.argsOf('import_scan_info').at(-1), { scanData: data });
            }
            assert.deepEqual(await alerts(page), ['Scan info loaded successfully', 'Scan info loaded successfully']);
            const imported = bridge.commands().lastIndexOf('import_scan_info');
            assert.equal(bridge.commands()[imported + 1], 'list_tasks');
            assert.equal(await page.$$eval('input[type="file"]', (inputs) => inputs.length), 0);
        });
    });

    test('files of the wrong form or that fail alert their texts and import nothing wrong', async () => {
        const cases = [
            ['null', 'Failed to load scan info', false],
            ['[{"tasks": []}]', 'Invalid scan file format', false],
            ['42', 'Invalid scan file format', false],
            ['"tasks"', 'Invalid scan file format', false],
            ['{"tasks": {}}', 'Invalid scan file format', false],
            ['{not json', 'Failed to load scan info', false],
            ['{"tasks": []}', 'Failed to load scan info', true],
            ['{"export_date": "x", "tasks_with_files": [], "version": "2.0"}', 'Failed to load scan info', true],
        ];
        // The program refuses a file that holds no task, as it refuses one it cannot read.
        const bridge = new FakeBridge().on('import_scan_info', ({ scanData }) => {
            throw scanData.tasks_with_files ? 'the scan file holds no scan' : 'Invalid scan file format: missing tasks array';
        });
        await withPage({ bridge }, async ({ page }) => {
            for (const [index, [content, alert, sent]] of cases.entries()) {
                const before = bridge.argsOf('import_scan_info').length;
                await loadScanFile(page, content);
                await waitUntil(page, (n) => window.__fakeBridge.alerts.length === n, index + 1, 'alert');
                assert.equal((await alerts(page)).at(-1), alert, content);
                assert.equal(bridge.argsOf('import_scan_info').length - before, sent ? 1 : 0, content);
            }
        });
    });

    test('saving asks for a path with the dated default name and tells the outcome with its reason', async () => {
        const task = { id: 'a', name: 'n', mode: 'quick', status: 'completed', progress: 1, message: '' };
        let path = '/home/u/scan.json';
        const bridge = new FakeBridge()
            .on('list_tasks', [task])
            .on('pick_save_file', () => path)
            .on('save_scan_to_file', ({ filePath }) => {
                if (filePath.includes('readonly')) throw 'Failed to write file: denied';
                return filePath;
            });
        await withPage({ bridge, clock: true }, async ({ page }) => {
            await menu(page, 'save-scan');
            await waitUntil(page, () => window.__fakeBridge.alerts.length === 1, null, 'saved');
            assert.deepEqual(bridge.argsOf('pick_save_file'), [{ defaultName: 'vesko-scan-2026-05-20.json' }]);
            assert.deepEqual(bridge.argsOf('save_scan_to_file'), [{ filePath: '/home/u/scan.json' }]);
            path = null;
            await menu(page, 'save-scan');
            await bridge.waitFor('pick_save_file');
            await settle(page);
            assert.equal(bridge.argsOf('save_scan_to_file').length, 1);
            path = '/readonly/scan.json';
            await menu(page, 'save-scan');
            await waitUntil(page, () => window.__fakeBridge.alerts.length === 2, null, 'failed');
            bridge.on('list_tasks', []);
            await menu(page, 'save-scan');
            await waitUntil(page, () => window.__fakeBridge.alerts.length === 3, null, 'no tasks');
            // The program's reason follows on a line of its own.
            assert.deepEqual(await alerts(page), [
                'Scan info saved successfully',
                'Failed to save scan info\nFailed to write file: denied',
                'No tasks to save',
            ]);
        });
    });
});

describe('settings', () => {
    test('the form takes the configuration at boot and sends every field back; a failed save says nothing', async () => {
        let saveFails = false;
        const bridge = new FakeBridge()
            .on('get_config', { ddrescue: '/usr/bin/ddrescue', testdisk: null, photorec: 'C:\\3rd\\photorec.exe', fls: '', foremost: null, extra: 'x' })
            .on('save_config', () => {
                if (saveFails) throw 'permission denied';
                return null;
            });
        await withPage({ bridge }, async ({ page }) => {
            await settle(page);
            const values = await page.$$eval('#settings-form input', (inputs) => inputs.map((i) => [i.name, i.value]));
            assert.deepEqual(values, [
                ['ddrescue', '/usr/bin/ddrescue'],
                ['testdisk', ''],
                ['photorec', 'C:\\3rd\\photorec.exe'],
                ['fls', ''],
                ['foremost', ''],
            ]);
            await page.evaluate(() => showView('settings'));
            await page.fill('#settings-form input[name="fls"]', '/opt/tsk/fls');
            await page.click('#settings-form button[type="submit"]');
            await waitUntil(page, () => window.__fakeBridge.alerts.length === 1, null, 'saved');
            assert.deepEqual(bridge.argsOf('save_config'), [
                { config: { ddrescue: '/usr/bin/ddrescue', testdisk: '', photorec: 'C:\\3rd\\photorec.exe', fls: '/opt/tsk/fls', foremost: '' } },
            ]);
            assert.deepEqual(await alerts(page), ['Saved']);
            saveFails = true;
            await page.click('#settings-form button[type="submit"]');
            await bridge.waitFor('save_config');
            await settle(page);
            assert.deepEqual(await alerts(page), ['Saved']);
            assert.equal(await page.evaluate(() => location.pathname), '/index.html');
        });
    });
});

describe('About dialog', () => {
    const openAbout = async (page) => {
        await page.click('.menu-item[data-menu="help"]');
        await page.click('[data-action="about"]');
    };
    const panel = (page) =>
        page.evaluate(() => ({
            current: document.getElementById('app-update-current').textContent,
            latest: document.getElementById('app-update-latest').textContent,
            available: !document.getElementById('app-update-available').classList.contains('hidden'),
            upToDate: !document.getElementById('app-update-up-to-date').classList.contains('hidden'),
            error: document.getElementById('app-update-error').classList.contains('hidden') ? null : document.getElementById('app-update-error').textContent,
            check: [document.getElementById('app-update-check-btn').textContent, document.getElementById('app-update-check-btn').disabled],
            install: document.getElementById('app-update-install-btn').classList.contains('hidden')
                ? null
                : [document.getElementById('app-update-install-btn').textContent, document.getElementById('app-update-install-btn').disabled],
        }));

    test('opened twice while checking sends one check; a declined question sends nothing; a failed install is shown', async () => {
        let release;
        const bridge = new FakeBridge()
            .on('check_app_update_cmd', () => new Promise((resolve) => (release = resolve)))
            .on('install_app_update', () => {
                throw 'download failed: 404';
            });
        await withPage({ bridge }, async ({ page }) => {
            await openAbout(page);
            await page.click('.dialog-footer .dialog-close');
            await openAbout(page);
            await bridge.waitFor('check_app_update_cmd');
            await settle(page);
            assert.equal(bridge.argsOf('check_app_update_cmd').length, 1);
            assert.deepEqual(await panel(page), {
                current: '—', latest: 'Checking…', available: false, upToDate: false, error: null, check: ['Checking…', true], install: null,
            });
            release({ currentVersion: '1.0.0', latestVersion: '1.2.0', updateAvailable: true, downloadUrl: 'https://example.invalid/setup.exe', installerName: 'setup.exe' });
            await waitUntil(page, () => !document.getElementById('app-update-check-btn').disabled, null, 'answer');
            assert.deepEqual(await panel(page), {
                current: '1.0.0', latest: '1.2.0', available: true, upToDate: false, error: null, check: ['Check for updates', false], install: ['Download and install', false],
            });

            await page.evaluate(() => {
                window.confirm = (question) => {
                    window.__fakeBridge.confirms.push(question);
                    return Promise.resolve(false);
                };
            });
            await page.click('#app-update-install-btn');
            await settle(page);
            assert.deepEqual(await page.evaluate(() => window.__fakeBridge.confirms), [
                'Download and install version 1.2.0 now? The app will close during installation.',
            ]);
            assert.deepEqual(bridge.argsOf('install_app_update'), []);

            await page.evaluate(() => {
                window.confirm = () => Promise.resolve(true);
            });
            await page.click('#app-update-install-btn');
            await waitUntil(page, () => !document.getElementById('app-update-error').classList.contains('hidden'), null, 'error');
            assert.deepEqual(bridge.argsOf('install_app_update'), [{ downloadUrl: 'https://example.invalid/setup.exe' }]);
            const shown = await panel(page);
            assert.equal(shown.error, 'download failed: 404');
            assert.deepEqual(shown.install, ['Download and install', false]);
        });
    });

    test('a failed check shows its error and no install button; an empty download address installs nothing', async () => {
        let answer = () => {
            throw 'network unreachable';
        };
        const bridge = new FakeBridge().on('check_app_update_cmd', () => answer());
        await withPage({ bridge }, async ({ page }) => {
            await openAbout(page);
            await waitUntil(page, () => !document.getElementById('app-update-error').classList.contains('hidden'), null, 'error');
            assert.deepEqual(await panel(page), {
                current: '—', latest: '—', available: false, upToDate: false, error: 'network unreachable', check: ['Check for updates', false], install: null,
            });
            answer = () => ({ currentVersion: '1.0.0', latestVersion: '1.1.0', updateAvailable: true, downloadUrl: '', installerName: '' });
            await page.click('#app-update-check-btn');
            await waitUntil(page, () => !document.getElementById('app-update-install-btn').classList.contains('hidden'), null, 'install button');
            await page.click('#app-update-install-btn');
            await settle(page);
            assert.deepEqual(await page.evaluate(() => window.__fakeBridge.confirms), []);
            assert.equal(await text(page, '#about-current-version'), '1.0.0');
        });
    });

    test('the header drags the dialog; every opening puts it back in the centre', async () => {
        await withPage({}, async ({ page }) => {
            await openAbout(page);
            const header = await page.$('#about-dialog .dialog-header-draggable h3');
            const box = await header.boundingBox();
            const at = { x: box.x + 10, y: box.y + 5 };
            for (const [dx, dy] of [[40, 20], [-10, 5]]) {
                const start = await header.boundingBox();
                await page.mouse.move(start.x + 10, start.y + 5);
                await page.mouse.down();
                await page.mouse.move(start.x + 10 + dx, start.y + 5 + dy, { steps: 3 });
                await page.mouse.up();
            }
            const moved = await header.boundingBox();
            assert.deepEqual([Math.round(moved.x + 10 - at.x), Math.round(moved.y + 5 - at.y)], [30, 25]);
            await page.click('.dialog-close-x');
            await openAbout(page);
            const back = await header.boundingBox();
            assert.deepEqual([Math.round(back.x), Math.round(back.y)], [Math.round(box.x), Math.round(box.y)]);
        });
    });
});

// The scan wizard: the device list, the hints, and the start_scan requests it sends.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakeBridge, settle, suite } from './harness.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

// The drive table of the browser tests: E: a removable exFAT volume, F: a fixed FAT32 volume, D: NTFS, and a
// partitioned image registered as physical drive 1.
const DEVICES = [
    {
        id: 'vol_D', name: 'D: Disk (NTFS)', path: 'D:\\', rawPath: '\\\\.\\D:', sizeBytes: 67108864, kind: 'volume',
        driveLetter: 'D', filesystem: 'NTFS', driveType: 'Fixed', isRemovable: false, isSystem: false,
    },
    {
        id: 'vol_E', name: 'E: USB (exFAT) 照片', path: 'E:\\', rawPath: '\\\\.\\E:', sizeBytes: 1536, kind: 'volume',
        driveLetter: 'E', filesystem: 'exFAT', driveType: 'Removable', isRemovable: true, isSystem: false,
    },
    {
        id: 'vol_F', name: 'F: Disk (FAT32)', path: 'F:\\', rawPath: '\\\\.\\F:', sizeBytes: 0, kind: 'volume',
        driveLetter: 'F', filesystem: 'FAT32', driveType: 'Fixed', isRemovable: false, isSystem: false,
    },
    {
        id: 'pd1', name: 'Physical Drive 1 [File]', path: '\\\\.\\PhysicalDrive1', sizeBytes: 134217728,
        kind: 'physical', isRemovable: false, busType: 'File', isSystem: false,
    },
];

// The bridge answers the device list with DEVICES unless the test set its own answer.
async function withWizard(bridge, body) {
    if (bridge.handlers.get('list_devices_enriched') === FakeBridge.DEFAULT_DEVICES) {
        bridge.on('list_devices_enriched', DEVICES);
    }
    await browser.withPage({ bridge }, async (opened) => {
        await opened.page.click('.nav[data-view="scan"]');
        await body(opened);
    });
}

const hint = (page) => page.$eval('#source-hint', (element) => element.textContent);

describe('device list', () => {
    test('groups removable volumes, other volumes and disks, with raw paths for raw scans', async () => {
        await withWizard(new FakeBridge(), async ({ page }) => {
            const groups = await page.$$eval('#device-list optgroup', (list) =>
                list.map((group) => ({
                    label: group.label,
                    options: Array.from(group.children).map((o) => [o.value, o.dataset.mount, o.textContent]),
                }))
            );
            assert.deepEqual(groups, [
                { label: 'USB Storage', options: [['\\\\.\\E:', 'E:\\', 'E: USB (exFAT) (1.5 KB)']] },
                {
                    label: 'Local Disks',
                    options: [
                        ['D:\\', 'D:\\', 'D: Disk (NTFS) (64.0 MB)'],
                        ['F:\\', 'F:\\', 'F: Disk (FAT32)'],
                    ],
                },
                {
                    label: 'Physical Disks',
                    options: [['\\\\.\\PhysicalDrive1', '\\\\.\\PhysicalDrive1', 'Physical Drive 1 [File] (128.0 MB)']],
                },
            ]);
            // The first selectable entry is chosen and its file-system hint shown.
            assert.equal(await page.inputValue('#device-list'), '\\\\.\\E:');
            assert.equal(await hint(page), 'USB quick: read-only backup → find deleted files → content search (approx. 5–10 min).');
        });
    });

    test('entries of neither kind, an empty answer and a failure', async () => {
        const cases = [
            [[{ id: 'x', name: 'Odd <b>', path: 'X:\\', sizeBytes: 0, kind: 'other' }], ['Odd <b>']],
            [[], ['No disks found']],
            ['fail', ['Error: enumeration failed']],
        ];
        for (const [answer, texts] of cases) {
            const bridge = new FakeBridge().on('list_devices_enriched', () => {
                if (answer === 'fail') throw 'enumeration failed';
                return answer;
            });
            await withWizard(bridge, async ({ page }) => {
                assert.deepEqual(await page.$$eval('#device-list option', (o) => o.map((x) => x.textContent)), texts);
                assert.equal(await page.$$eval('#device-list b', (b) => b.length), 0);
            });
        }
    });

    test('entries the program left out are said under the list, never offered as sources', async () => {
        const refused = {
            id: 'refused_0', name: 'drives.json disks[1] (disk 2, /srv/<b>gone</b>.img): open failed', path: '',
            sizeBytes: 0, kind: 'refused', isRemovable: false, isSystem: false,
        };
        let answer = [...DEVICES, refused];
        const bridge = new FakeBridge().on('list_devices_enriched', () => answer);
        await withWizard(bridge, async ({ page }) => {
            const options = () => page.$$eval('#device-list option', (list) => list.map((o) => o.textContent));
            const lines = () => page.$$eval('#device-refusals p', (list) => list.map((p) => p.textContent));
            const reload = async () => {
                await page.click('#refresh-devices');
                await settle(page);
            };
            assert.deepEqual(await options(), [
                'E: USB (exFAT) (1.5 KB)',
                'D: Disk (NTFS) (64.0 MB)',
                'F: Disk (FAT32)',
                'Physical Drive 1 [File] (128.0 MB)',
            ]);
            assert.deepEqual(await lines(), [refused.name]);
            assert.equal(await page.isVisible('#device-refusals'), true);
            assert.equal(await page.$$eval('#device-refusals b', (b) => b.length), 0);

            answer = [refused];
            await reload();
            assert.deepEqual(await options(), ['No disks found']);
            assert.deepEqual(await lines(), [refused.name]);

            answer = DEVICES;
            await reload();
            assert.deepEqual(await lines(), []);
            assert.equal(await page.isVisible('#device-refusals'), false);
        });
    });

    test('hints follow the mode, the source type and the chosen volume', async () => {
        await withWizard(new FakeBridge(), async ({ page }) => {
            await page.selectOption('#device-list', 'F:\\');
            assert.equal(await hint(page), 'Local partition: directory scan + file structure analysis.');
            await page.selectOption('#device-list', 'D:\\');
            assert.equal(await hint(page), 'NTFS quick: existing files + Recycle Bin + quick scan.');
            await page.selectOption('#scan-mode', 'deep');
            assert.equal(await hint(page), 'Deep scan: readable files, Recycle Bin, and permanently deleted items.');
            await page.click('#refresh-devices');
            await settle(page);
            assert.equal(await hint(page), 'USB deep: read-only backup → find deleted files → deep content search (10–20 min, maximum recovery).');
            await page.selectOption('#source-type', 'device');
            assert.equal(await hint(page), 'Deep scan: scan deleted items on each partition.');
            assert.equal(await page.isVisible('#device-picker'), true);
            await page.selectOption('#scan-mode', 'folder');
            assert.equal(await page.inputValue('#source-type'), 'folder');
            assert.equal(await page.isVisible('#path-picker'), true);
            assert.equal(await page.isVisible('#device-picker'), false);
            await page.selectOption('#source-type', 'volume');
            assert.equal(await page.inputValue('#source-type'), 'folder');
        });
    });
});

describe('starting a scan', () => {
    async function startWith(page, { mode = 'quick', sourceType, device, path, name }) {
        await page.click('.nav[data-view="scan"]');
        await page.selectOption('#scan-mode', mode);
        if (mode !== 'folder') await page.selectOption('#source-type', sourceType);
        if (device) await page.selectOption('#device-list', device);
        if (path !== undefined) await page.fill('#source-path', path);
        await page.fill('#task-name', name);
        await page.click('#scan-form button[type="submit"]');
    }

    test('sends the request the program expects for each kind of source', async () => {
        const bridge = new FakeBridge().on('start_scan', 'task-1');
        const cases = [
            [{ sourceType: 'volume', device: '\\\\.\\E:', name: 'E' }, 'volume', '\\\\.\\E:'],
            [{ sourceType: 'volume', device: 'F:\\', name: 'F' }, 'volume', '\\\\.\\F:'],
            [{ mode: 'deep', sourceType: 'volume', device: 'D:\\', name: 'D' }, 'folder', 'D:\\'],
            [{ sourceType: 'device', device: '\\\\.\\PhysicalDrive1', name: 'disk' }, 'device', '\\\\.\\PhysicalDrive1'],
            [{ sourceType: 'image', path: '  /srv/images/card.img ', name: 'image' }, 'image', '/srv/images/card.img'],
            [{ mode: 'folder', path: '/home/user/Pictures', name: 'folder' }, 'folder', '/home/user/Pictures'],
        ];
        await withWizard(bridge, async ({ page }) => {
            for (const [choice, sourceType, source] of cases) {
                await startWith(page, choice);
                await settle(page);
                const request = bridge.argsOf('start_scan').at(-1).request;
                assert.deepEqual(request, {
                    name: choice.name,
                    mode: choice.mode || 'quick',
                    sourceType,
                    source,
                    allowSystem: true,
                });
                assert.equal(await page.getAttribute('main.content', 'data-active-view'), 'tasks');
            }
        });
    });

    test('a blank task name gives the default name', async () => {
        const bridge = new FakeBridge().on('start_scan', 'task-1');
        await withWizard(bridge, async ({ page }) => {
            await startWith(page, { sourceType: 'image', path: '/x.img', name: '   ' });
            await settle(page);
            assert.match(bridge.argsOf('start_scan')[0].request.name, /^Scan \S.*\d/);
        });
    });

    test('no source alerts and sends nothing', async () => {
        const bridge = new FakeBridge().on('list_devices_enriched', []);
        await withWizard(bridge, async ({ page }) => {
            await page.click('#scan-form button[type="submit"]');
            await page.selectOption('#source-type', 'image');
            await page.fill('#source-path', '   ');
            await page.click('#scan-form button[type="submit"]');
            assert.deepEqual(await page.evaluate(() => window.__fakeBridge.alerts), [
                'Please select or enter a data source',
                'Please select or enter a data source',
            ]);
            assert.deepEqual(bridge.argsOf('start_scan'), []);
        });
    });

    test('a refused start shows the program text and stays on the wizard', async () => {
        const bridge = new FakeBridge().on('start_scan', () => {
            throw 'invalid source: <X:\\nope.img>';
        });
        await withWizard(bridge, async ({ page }) => {
            await startWith(page, { sourceType: 'image', path: 'X:\\nope.img', name: 'bad' });
            await settle(page);
            assert.equal(await page.$eval('#progress-text', (e) => e.textContent), 'Scan failed: invalid source: <X:\\nope.img>');
            assert.equal(await page.isVisible('#scan-progress'), true);
            assert.equal(await page.getAttribute('main.content', 'data-active-view'), 'scan');
        });
    });

    test('browsing fills the path; a folder switches the source type, a cancelled dialog changes nothing', async () => {
        const answers = { pick_image_file: '/srv/card.img', pick_folder: null };
        const bridge = new FakeBridge().on('pick_image_file', () => answers.pick_image_file).on('pick_folder', () => answers.pick_folder);
        await withWizard(bridge, async ({ page }) => {
            await page.selectOption('#source-type', 'image');
            await page.click('#browse-path');
            await settle(page);
            assert.equal(await page.inputValue('#source-path'), '/srv/card.img');
            assert.equal(await page.inputValue('#source-type'), 'image');
            await page.selectOption('#source-type', 'folder');
            await page.click('#browse-path');
            await settle(page);
            assert.equal(await page.inputValue('#source-path'), '/srv/card.img');
            answers.pick_folder = '/home/user/Documents';
            await page.click('#browse-path');
            await settle(page);
            assert.equal(await page.inputValue('#source-path'), '/home/user/Documents');
            assert.equal(await page.inputValue('#source-type'), 'folder');
        });
    });

    test('the destination picker fills the field or alerts its failure', async () => {
        let fail = false;
        const bridge = new FakeBridge().on('pick_save_folder', () => {
            if (fail) throw 'dialog unavailable';
            return '/mnt/backup';
        });
        await withWizard(bridge, async ({ page }) => {
            await page.click('.nav[data-view="results"]');
            await page.click('#browse-recover');
            await settle(page);
            assert.equal(await page.inputValue('#recover-dest'), '/mnt/backup');
            fail = true;
            await page.click('#browse-recover');
            await settle(page);
            assert.deepEqual(await page.evaluate(() => window.__fakeBridge.alerts), ['Failed to select folder: dialog unavailable']);
        });
    });
});

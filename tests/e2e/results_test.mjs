// The result tree, the file list, search and the preview pane against a scripted index, with Playwright's clock where
// timing decides.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakeBridge, pageCalls, settle, suite } from './harness.mjs';
import { FakeIndex, TASK, manyFiles, openResults, rowIds, text, treeNames, volumeEntry, waitUntil } from './fake-index.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

// Scan Results > D: > {Deleted (3 files and Old), Recycle Bin (empty), Lost Path (empty), Docs (existing only),
// Big (2000 files, 1000 deleted)}.
function sampleIndex() {
    return new FakeIndex([
        { id: 1, name: 'Scan Results', dir: true },
        { id: 2, parent: 1, name: 'D:', dir: true },
        { id: 3, parent: 2, name: 'Deleted', dir: true },
        { id: 10, parent: 3, name: 'a.txt', size: 300, deleted: true, inode: '42', modifiedAt: '2026-05-01 10:00:00' },
        { id: 11, parent: 3, name: 'b.png', size: 9000, deleted: true, category: 'image' },
        { id: 12, parent: 3, name: 'c.txt', size: 20, deleted: true },
        { id: 4, parent: 3, name: 'Old', dir: true },
        { id: 13, parent: 4, name: 'd.txt', size: 5, deleted: true },
        { id: 5, parent: 2, name: 'Recycle Bin', dir: true },
        { id: 8, parent: 2, name: 'Lost Path', dir: true },
        { id: 6, parent: 2, name: 'Docs', dir: true },
        { id: 14, parent: 6, name: 'keep.txt', size: 7, inode: '77' },
        { id: 7, parent: 2, name: 'Big', dir: true },
        ...manyFiles(7, 10000, 2000, 1000),
    ]);
}

async function withResults(options, body) {
    const index = options.index || sampleIndex();
    const bridge = index.install(options.bridge || new FakeBridge());
    await browser.withPage({ bridge, ...options }, async (opened) => {
        await openResults(opened.page, bridge);
        await waitUntil(opened.page, () => document.querySelectorAll('#file-list .file-item').length > 0, null, 'first listing');
        await body({ ...opened, index, bridge });
    });
}

const clickFolder = (page, name) => page.click(`#dir-tree .tree-node[data-name="${name}"] > .label`);
const breadcrumb = (page) => text(page, '#tree-breadcrumb');
const rowsShown = (count) => (n) => document.querySelectorAll('#file-list .file-item').length === n;

describe('result tree', () => {
    test('opens Scan Results > D: > Deleted under the deleted filter and lists it', async () => {
        await withResults({}, async ({ page }) => {
            assert.deepEqual(await treeNames(page), ['Scan Results', 'D:', 'Deleted', 'Recycle Bin', 'Lost Path', 'Big']);
            const open = await page.$$eval('#dir-tree .tree-node:not(.collapsed)', (rows) => rows.map((r) => r.dataset.name));
            assert.deepEqual(open, ['Scan Results', 'D:']);
            assert.deepEqual(await page.$$eval('#dir-tree .tree-node.active', (rows) => rows.map((r) => r.dataset.name)), ['Deleted']);
            assert.equal(await breadcrumb(page), 'Scan Results > D: > Deleted（3 items）');
            assert.equal(await text(page, '#file-count'), ' · 3 items, 3 Deleted');
            assert.deepEqual(await rowIds(page), [10, 11, 12]);
            const first = await page.$eval('#file-list .file-item', (row) => ({
                classes: row.className,
                cells: Array.from(row.children).slice(1).map((cell) => cell.textContent),
            }));
            assert.deepEqual(first, {
                classes: 'file-item file-deleted',
                cells: ['a.txt 42', 'TXT', '300 B', '2026-05-01 10:00:00', 'Deleted'],
            });
            const mark = await page.$eval('.tree-node[data-name="Deleted"] .tree-deleted-mark', (m) => [m.textContent, m.title]);
            assert.deepEqual(mark, ['Deleted 4', 'contains 4 deleted files']);
            assert.equal(await page.getAttribute('.tree-node[data-name="Deleted"] .icon', 'class'), 'icon icon-deleted');
            assert.equal(await page.getAttribute('.tree-node[data-name="D:"] .icon', 'class'), 'icon icon-drive');
        });
    });

    test('the deleted filter keeps structural folders and drive letters, not two letters and a colon', async () => {
        const index = new FakeIndex(['Recycle Bin', '回收站', 'D:', 'D', 'DE:', 'Plain'].map((name, i) => ({ id: i + 1, name, dir: true })));
        const bridge = index.install(new FakeBridge());
        await browser.withPage({ bridge }, async ({ page }) => {
            await openResults(page, bridge);
            await waitUntil(page, () => document.querySelectorAll('#dir-tree .tree-node').length > 0, null, 'tree');
            assert.deepEqual(await treeNames(page), ['Recycle Bin', '回收站', 'D:', 'D']);
            assert.equal(await text(page, '#file-list'), 'No deleted files in this directory');
            await page.selectOption('#deleted-filter', '');
            await waitUntil(page, () => document.querySelector('#dir-tree .tree-node[data-id="0"]') !== null, null, 'All Files');
            assert.deepEqual(await treeNames(page), ['All Files', 'Recycle Bin', '回收站', 'D:', 'D', 'DE:', 'Plain']);
        });
    });

    test('only deleted folders of an exFAT drive are primed: an empty one primes, fetches, primes forced and fetches again', async () => {
        // Scan Results > D: > {Deleted (a.txt, Gone and Lost, both empty), Recycle Bin (empty)}.
        const primingIndex = () =>
            new FakeIndex([
                { id: 1, name: 'Scan Results', dir: true },
                { id: 2, parent: 1, name: 'D:', dir: true },
                { id: 3, parent: 2, name: 'Deleted', dir: true },
                { id: 10, parent: 3, name: 'a.txt', size: 300, deleted: true },
                { id: 4, parent: 3, name: 'Gone', dir: true, deleted: true },
                { id: 6, parent: 3, name: 'Lost', dir: true, deleted: true },
                { id: 5, parent: 2, name: 'Recycle Bin', dir: true },
            ]);
        const rows = [
            { filesystem: 'exFAT', primed: true },
            { filesystem: 'NTFS', primed: false },
            { filesystem: 'FAT32', primed: false },
        ];
        for (const { filesystem, primed } of rows) {
            const bridge = new FakeBridge().on('list_devices_enriched', [volumeEntry('D', filesystem), volumeEntry('E', 'exFAT')]);
            await withResults({ bridge, index: primingIndex() }, async ({ page }) => {
                const levelCommands = () =>
                    bridge.calls
                        .filter((call) => call.command === 'fls_exfat_prime_folder' || call.command === 'list_tree_children')
                        .map((call) => [call.command, call.args.nodeId ?? call.args.parentId]);
                const openEmpty = async (name) => {
                    bridge.calls.length = 0;
                    await page.click(`.tree-node[data-name="${name}"] > .tree-toggle`);
                    await waitUntil(page, (n) => document.querySelector(`.tree-node[data-name="${n}"] > .tree-toggle-spacer`) !== null, name, 'spacer');
                    return levelCommands();
                };
                // The first listing of Deleted itself was primed on exFAT only.
                assert.deepEqual(bridge.argsOf('fls_exfat_prime_folder'), primed ? [{ taskId: 't1', nodeId: 3, relPath: null }] : [], filesystem);
                await page.click('.tree-node[data-name="Deleted"] > .tree-toggle');
                await waitUntil(page, () => document.querySelector('.tree-node[data-name="Gone"]') !== null, null, 'Gone');
                const prime = (id) => ['fls_exfat_prime_folder', id];
                const list = (id) => ['list_tree_children', id];
                assert.deepEqual(await openEmpty('Gone'), primed ? [prime(4), list(4), prime(4), list(4)] : [list(4), list(4)], filesystem);
                // Outside the drive's Deleted folder the program lists nothing with fls.
                assert.deepEqual(await openEmpty('Recycle Bin'), [list(5), list(5)], filesystem);
                if (!primed) return;
                await bridge.emit('task-status', { taskId: 't1', status: 'running', progress: 0.5, message: '' });
                assert.deepEqual(await openEmpty('Lost'), [list(6), prime(6), list(6)], 'no unforced prime while scanning');
            });
        }
    });

    test('two tree loads in quick succession: only the later renders', async () => {
        const bridge = new FakeBridge();
        await withResults({ bridge }, async ({ page, index }) => {
            let release;
            bridge.on('list_tree_child_dirs', ({ parentId }) => {
                const answer = index.childrenOf(parentId).filter((n) => n.dir).map((n) => ({ ...index.treeView(n), children: [] }));
                if (parentId != null) return answer;
                return new Promise((resolve) => (release = () => resolve([{ id: 99, name: 'Stale', isDirectory: true, deleted: true, hasDeletedChildren: true, deletedFileCount: 1 }])));
            });
            page.evaluate(() => loadFileTree());
            await bridge.waitFor('list_tree_child_dirs');
            await settle(page);
            bridge.on('list_tree_child_dirs', ({ parentId }) => index.childrenOf(parentId).filter((n) => n.dir).map((n) => ({ ...index.treeView(n), children: [] })));
            await page.evaluate(() => loadFileTree());
            release();
            await settle(page);
            await waitUntil(page, () => document.querySelector('.tree-node.active[data-name="Deleted"]') !== null, null, 'tree');
            assert.deepEqual((await treeNames(page)).slice(0, 3), ['Scan Results', 'D:', 'Deleted']);
        });
    });

    test('Expand All opens every shown folder onto its sub-folders; Collapse All and a language switch send nothing', async () => {
        await withResults({}, async ({ page, bridge }) => {
            bridge.on('preview_file', { kind: 'hex', hex: '00000000  41' });
            await page.click('.file-item[data-id="10"] .col-name');
            await waitUntil(page, () => document.querySelector('#preview-area pre') !== null, null, 'preview');
            // Each folder row shown open, with the rows it holds (or the loading text while its level comes).
            const openRows = () =>
                page.$$eval('#dir-tree .tree-node:not(.collapsed)', (rows) =>
                    rows.map((row) => [row.dataset.name, row.nextElementSibling.querySelectorAll(':scope > .tree-node').length])
                );
            // Deleted was chosen but never opened: Expand All fetches its level instead of opening it onto nothing.
            const levelsLoaded = () =>
                Array.from(document.querySelectorAll('#dir-tree .tree-node:not(.collapsed)')).every((row) =>
                    row.nextElementSibling.querySelector(':scope > .tree-node')
                );
            await page.click('#tree-expand-all');
            await waitUntil(page, levelsLoaded, null, 'the open rows to show what they hold');
            assert.deepEqual(await openRows(), [['Scan Results', 1], ['D:', 4], ['Deleted', 1]]);
            const calls = bridge.calls.length;
            await page.click('#tree-collapse-all');
            assert.deepEqual(await openRows(), []);
            assert.equal(bridge.calls.length, calls);
            await page.click('#tree-expand-all');
            // Old holds files only: its level turns its toggle into a spacer.
            await waitUntil(page, () => document.querySelector('.tree-node[data-name="Old"] > .tree-toggle-spacer') !== null, null, 'Old');
            await waitUntil(page, levelsLoaded, null, 'the open rows to show what they hold');
            assert.deepEqual(await openRows(), [['Scan Results', 1], ['D:', 4], ['Deleted', 1]]);
            const toggles = await page.$$eval('#dir-tree .tree-toggle:not(.tree-toggle-spacer)', (list) => list.map((b) => [b.textContent, b.title]));
            assert.ok(toggles.every(([glyph, title]) => glyph === '▼' && title === 'Collapse'));
            const before = bridge.calls.length;

            await page.click('.menu-item[data-menu="help"]');
            await page.hover('[data-action="language"]');
            await page.click('[data-lang="cn"]');
            await settle(page);
            const labels = await page.$$eval('#dir-tree .tree-node .label', (list) => list.map((l) => l.textContent));
            assert.deepEqual(labels.slice(0, 3), ['扫描结果', 'D:', '已删除']);
            assert.equal(await page.getAttribute('.tree-node[data-name="Deleted"] > .tree-toggle', 'title'), '折叠');
            assert.match(await text(page, '.tree-node[data-name="Deleted"] .tree-deleted-mark'), /^已删除 4$/);
            assert.equal(await breadcrumb(page), 'Scan Results > D: > Deleted（3 项）');
            assert.equal(await text(page, '#preview-area'), 'Cannot display as text, hex content below:00000000  41');
            const commands = bridge.calls.slice(before).map((call) => call.command);
            assert.deepEqual(commands.filter((c) => c !== 'list_tasks' && c !== 'set_ui_locale'), []);
        });
    });
});

describe('tree events', () => {
    const withClock = (body) => withResults({ clock: true }, body);
    const rootLoads = (bridge) => bridge.argsOf('list_tree_child_dirs').filter((args) => args.parentId == null).length;

    test('events every 50 ms give one gentle refresh 120 ms after the last, keeping open folders and selection', async () => {
        await withClock(async ({ page, bridge }) => {
            await bridge.emit('task-status', { taskId: 't1', status: 'running', progress: 0.5, message: '' });
            const loads = rootLoads(bridge);
            for (let i = 0; i < 10; i++) {
                await bridge.emit('scan-tree-updated', { taskId: 't1', priority: true, indexed: 100 + i });
                await page.clock.runFor(50);
            }
            await page.clock.runFor(69);
            await settle(page);
            assert.equal(rootLoads(bridge), loads);
            await page.clock.runFor(1);
            await settle(page);
            assert.equal(rootLoads(bridge), loads + 1);
            await page.clock.runFor(2000);
            assert.equal(rootLoads(bridge), loads + 1);
            await waitUntil(page, () => document.querySelectorAll('#file-list .file-item').length === 3, null, 'relisting');
            const open = await page.$$eval('#dir-tree .tree-node:not(.collapsed)', (rows) => rows.map((r) => r.dataset.name));
            assert.deepEqual(open.slice(0, 2), ['Scan Results', 'D:']);
            assert.deepEqual(await page.$$eval('#dir-tree .tree-node.active', (rows) => rows.map((r) => r.dataset.name)), ['Deleted']);
        });
    });

    test('a layer event reloads the open folder of the task shown; one of another task reloads nothing', async () => {
        await withClock(async ({ page, bridge }) => {
            await bridge.emit('task-status', { taskId: 't1', status: 'running', progress: 0.5, message: '' });
            bridge.calls.length = 0;
            await bridge.emit('scan-tree-layer-updated', { taskId: 't1', parentNodeId: 2, indexed: 5 });
            await waitUntil(page, () => document.querySelector('.tree-node[data-name="Big"]') !== null, null, 'level');
            assert.deepEqual(bridge.argsOf('list_tree_children').map((a) => a.parentId), [2]);

            // Another task's scan is followed, while t1 stays shown.
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: '' });
            await bridge.emit('task-status', { taskId: 'other', status: 'running', progress: 0.1, message: '' });
            await page.evaluate(() => {
                const select = document.getElementById('result-task');
                select.value = 't1';
            });
            await settle(page);
            bridge.calls.length = 0;
            await bridge.emit('scan-tree-layer-updated', { taskId: 'other', parentNodeId: 3, indexed: 5 });
            await page.clock.runFor(1000);
            await settle(page);
            assert.deepEqual(bridge.commands().filter((c) => c.startsWith('list_tree')), []);
        });
    });
});

describe('file list', () => {
    test('a folder of 1000 matching files: 500 rows, Load More to 1000, then the button goes', async () => {
        await withResults({}, async ({ page }) => {
            await clickFolder(page, 'Big');
            await waitUntil(page, rowsShown(500), 500, '500 rows');
            assert.equal(await breadcrumb(page), 'Scan Results > D: > Big（showing 500 / 1000 items）');
            assert.equal(await text(page, '#file-list-load-more'), 'Load More (showing 500 / 1000)');
            await page.click('#file-list-load-more');
            await waitUntil(page, rowsShown(1000), 1000, '1000 rows');
            assert.equal(await page.$('#file-list-load-more'), null);
            assert.equal(await breadcrumb(page), 'Scan Results > D: > Big（1000 items）');
            const ids = await rowIds(page);
            assert.equal(new Set(ids).size, 1000);
        });
    });

    test('Load More pressed twice asks for the next page once', async () => {
        const bridge = new FakeBridge();
        await withResults({ bridge }, async ({ page, index }) => {
            await clickFolder(page, 'Big');
            await waitUntil(page, rowsShown(500), 500, '500 rows');
            let release;
            bridge.on('list_files_in_folder_node', (args) => new Promise((resolve) => (release = () => resolve(index.listFolder(args)))));
            await page.click('#file-list-load-more');
            await page.click('#file-list-load-more', { force: true });
            await page.evaluate(() => document.getElementById('file-list-load-more').click());
            await settle(page);
            release();
            await waitUntil(page, rowsShown(1000), 1000, '1000 rows');
            assert.deepEqual(bridge.argsOf('list_files_in_folder_node').filter((a) => a.offset === 500).length, 1);
            assert.equal(new Set(await rowIds(page)).size, 1000);
        });
    });

    test('two quick folder choices with the first answer delayed: only the second is listed', async () => {
        const bridge = new FakeBridge();
        await withResults({ bridge }, async ({ page, index }) => {
            let release;
            bridge.on('list_files_in_folder_node', (args) => {
                if (args.nodeId !== 7) return index.listFolder(args);
                return new Promise((resolve) => (release = () => resolve(index.listFolder(args))));
            });
            await page.click('.tree-node[data-name="Deleted"] > .tree-toggle');
            await waitUntil(page, () => document.querySelector('.tree-node[data-name="Old"]') !== null, null, 'Old row');
            await clickFolder(page, 'Big');
            await bridge.waitFor('list_files_in_folder_node');
            await clickFolder(page, 'Old');
            await waitUntil(page, () => document.querySelector('#file-list .file-item[data-id="13"]') !== null, null, 'Old listed');
            release();
            await settle(page);
            await page.waitForTimeout(100);
            assert.deepEqual(await rowIds(page), [13]);
            assert.equal(await breadcrumb(page), 'Scan Results > D: > Deleted > Old（1 items）');
            assert.deepEqual(await page.$$eval('#dir-tree .tree-node.active', (rows) => rows.map((r) => r.dataset.name)), ['Old']);
        });
    });

    test('checks survive search, sort and Load More and are cleared by another folder; Size sorts largest first', async () => {
        await withResults({}, async ({ page }) => {
            await clickFolder(page, 'Big');
            await waitUntil(page, rowsShown(500), 500, '500 rows');
            await page.check('.file-item[data-id="10003"] .file-check');
            await page.check('.file-item[data-id="10007"] .file-check');
            const checked = () => page.$$eval('.file-item.checked', (rows) => rows.map((r) => Number(r.dataset.id)).sort((a, b) => a - b));

            await page.click('.sort-btn[data-sort="size"]');
            assert.equal((await rowIds(page))[0], 10499);
            assert.deepEqual(await checked(), [10003, 10007]);
            await page.click('.sort-btn[data-sort="size"]');
            assert.equal((await rowIds(page))[0], 10000);
            await page.click('.sort-btn[data-sort="name"]');
            assert.equal((await rowIds(page))[0], 10000);
            assert.deepEqual(await page.$$eval('.sort-btn.active', (b) => b.map((x) => x.dataset.sort)), ['name']);

            await page.click('.sort-btn[data-sort="size"]');
            await page.click('#file-list-load-more');
            await waitUntil(page, rowsShown(1000), 1000, '1000 rows');
            const ids = await rowIds(page);
            assert.deepEqual([ids[0], ids[499], ids[500], ids[999]], [10499, 10000, 10500, 10999]);
            assert.deepEqual(await checked(), [10003, 10007]);

            await page.fill('#file-search', 'file0003');
            await waitUntil(page, () => document.getElementById('tree-breadcrumb').textContent.startsWith('Search'), null, 'search');
            assert.equal(await breadcrumb(page), 'Search file name… file0003');
            assert.deepEqual(await checked(), [10003]);
            assert.deepEqual(await page.evaluate(() => Array.from(checkedFileIds).sort()), ['10003', '10007']);

            await clickFolder(page, 'Deleted');
            await waitUntil(page, rowsShown(3), 3, 'Deleted listed');
            assert.deepEqual(await page.evaluate(() => Array.from(checkedFileIds)), []);
        });
    });

    test('searching: All Types with only the deleted filter, an empty search under the existing filter, failures', async () => {
        const bridge = new FakeBridge();
        await withResults({ bridge }, async ({ page }) => {
            await page.fill('#file-search', 'c.txt');
            await waitUntil(page, rowsShown(1), 1, 'one hit');
            await page.fill('#file-search', '');
            await waitUntil(page, () => document.getElementById('tree-breadcrumb').textContent.startsWith('All Types'), null, 'all');
            assert.equal(await breadcrumb(page), 'All Types: ');
            assert.equal(await page.$$eval('#file-list .file-item', (rows) => rows.length), 500);
            assert.deepEqual(bridge.argsOf('search_files').at(-1), { taskId: 't1', query: '', category: null, deletedFilter: 'deleted', limit: 500 });

            await page.fill('#file-search', 'c.txt');
            await waitUntil(page, rowsShown(1), 1, 'one hit');
            assert.equal(await text(page, '#file-count'), ' · 1 items, 1 Deleted');
            await page.selectOption('#deleted-filter', 'existing');
            await waitUntil(page, rowsShown(0), 0, 'no existing hit');
            await page.fill('#file-search', 'keep');
            await waitUntil(page, rowsShown(1), 1, 'existing hit');
            assert.equal(await text(page, '#file-count'), ' · 1 items');

            bridge.on('search_files', () => {
                throw 'task not found: t1';
            });
            await page.selectOption('#type-filter', 'image');
            await waitUntil(page, () => document.querySelector('#file-list p.muted') !== null, null, 'failure');
            assert.equal(await text(page, '#file-list'), 'task not found: t1');
        });
    });

    test('row details: inode only for deleted files, type and time rules, no context menu on deleted rows', async () => {
        const index = new FakeIndex([
            { id: 1, name: 'Scan Results', dir: true },
            { id: 10, parent: 1, name: 'photo.jpg', size: 1536, deleted: true, inode: '5-128-1', modifiedAt: '1716200000', category: '' },
            { id: 11, parent: 1, name: '.bashrc', size: 1, inode: '9', modifiedAt: '1716200000000', category: '' },
            { id: 12, parent: 1, name: 'trail.', size: 0, modifiedAt: '20260501', category: '' },
            { id: 13, parent: 1, name: 'pic', deleted: true, category: 'image', modifiedAt: '' },
        ]);
        await withResults({ index }, async ({ page }) => {
            await page.selectOption('#deleted-filter', '');
            await waitUntil(page, rowsShown(4), 4, 'all files');
            const rows = await page.$$eval('#file-list .file-item', (list) =>
                list.map((row) => Array.from(row.children).slice(1, 5).map((cell) => cell.textContent))
            );
            const local = await page.evaluate(() => new Date(1716200000000).toLocaleString());
            assert.deepEqual(rows, [
                ['photo.jpg 5-128-1', 'JPG', '1.5 KB', local],
                ['.bashrc', '—', '1 B', local],
                ['trail.', '—', '—', '20260501'],
                ['pic', 'image', '—', '—'],
            ]);
            const prevented = await page.$$eval('#file-list .file-item', (list) =>
                list.map((row) => !row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })))
            );
            assert.deepEqual(prevented, [true, false, false, true]);
        });
    });

    test('an empty folder of a scanning task says so directly followed by the scanning note', async () => {
        await withResults({}, async ({ page, bridge }) => {
            await bridge.emit('task-status', { taskId: 't1', status: 'running', progress: 0.5, message: '' });
            await clickFolder(page, 'Recycle Bin');
            await waitUntil(page, () => document.querySelector('#file-list p.muted') !== null, null, 'empty');
            assert.equal(await text(page, '#file-list'), 'No deleted files in this directory(scanning, list will refresh when new entries arrive)');
        });
    });
});

describe('preview pane', () => {
    test('only the latest preview request changes the pane, whether the earlier one succeeds or fails', async () => {
        for (const earlierFails of [false, true]) {
            const bridge = new FakeBridge();
            await withResults({ bridge }, async ({ page }) => {
                let release;
                bridge.on('preview_file', ({ fileId }) => {
                    if (fileId !== 10) return { kind: 'text', text: 'second ' + fileId };
                    return new Promise((resolve, reject) => (release = () => (earlierFails ? reject('io error: gone') : resolve({ kind: 'text', text: 'first' }))));
                });
                await page.click('.file-item[data-id="10"] .col-name');
                await bridge.waitFor('preview_file');
                await page.click('.file-item[data-id="11"] .col-name');
                await waitUntil(page, () => document.querySelector('#preview-area pre')?.textContent === 'second 11', null, 'second preview');
                release();
                await settle(page);
                await page.waitForTimeout(50);
                assert.equal(await text(page, '#preview-area'), 'second 11');
                assert.deepEqual(await page.$$eval('.file-item.selected', (rows) => rows.map((r) => r.dataset.id)), ['11']);
            });
        }
    });

    test('each payload kind is shown safely; images only as PNG data of the Base64 alphabet', async () => {
        const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
        const cases = [
            [{ kind: 'image', mime: 'image/svg+xml', dataBase64: png, message: 'note' }, { img: 'data:image/png;base64,' + png, text: '' }],
            [{ kind: 'image', mime: 'image/png', dataBase64: 'AAAA" onerror="window.__pwned=1' }, { img: null, text: 'Cannot preview this file type' }],
            [{ kind: 'image', message: 'too big' }, { img: null, text: 'too big' }],
            [{ kind: 'image' }, { img: null, text: 'Cannot preview this file type' }],
            [{ kind: 'text', text: '<img src=x onerror="window.__pwned=1">' }, { img: null, text: '<img src=x onerror="window.__pwned=1">' }],
            [{ kind: 'hex', hex: '00000000  41 42' }, { img: null, text: 'Cannot display as text, hex content below:00000000  41 42' }],
            [{ kind: 'message', message: '<b>gone</b>' }, { img: null, text: '<b>gone</b>' }],
        ];
        const bridge = new FakeBridge();
        await withResults({ bridge }, async ({ page }) => {
            for (const [payload, want] of cases) {
                bridge.on('preview_file', payload);
                await page.click('.file-item[data-id="10"] .col-name');
                await waitUntil(page, () => !document.getElementById('preview-area').textContent.startsWith('Loading'), null, 'preview');
                await settle(page);
                const shown = await page.$eval('#preview-area', (area) => ({
                    img: area.querySelector('img') ? area.querySelector('img').getAttribute('src') : null,
                    text: area.textContent,
                    elements: Array.from(area.querySelectorAll('*')).map((e) => e.tagName.toLowerCase()),
                }));
                assert.equal(shown.img, want.img, JSON.stringify(payload));
                assert.equal(shown.text, want.text, JSON.stringify(payload));
                assert.ok(shown.elements.every((tag) => ['div', 'p', 'pre', 'img'].includes(tag)), shown.elements.join());
            }
            assert.equal(await page.evaluate(() => window.__pwned), undefined);
        });
    });

    test('names and types with markup are shown as text in the list and the properties', async () => {
        const index = new FakeIndex([
            { id: 1, name: 'Scan Results', dir: true },
            { id: 3, parent: 1, name: 'Deleted', dir: true },
            { id: 10, parent: 3, name: '<img src=x onerror="window.__pwned=1">.txt', deleted: true, mimeType: '<script>window.__pwned=2</script>', inode: '<b>1</b>', path: '/D:/<i>x</i>' },
        ]);
        const bridge = new FakeBridge();
        await withResults({ index, bridge }, async ({ page }) => {
            bridge.on('preview_file', { kind: 'message', message: '<script>window.__pwned=3</script>' });
            await page.click('.file-item[data-id="10"] .col-name');
            await waitUntil(page, () => document.querySelector('#preview-area p.muted')?.textContent.startsWith('<script>'), null, 'preview');
            const props = await page.$$eval('#file-props dd', (cells) => cells.map((cell) => cell.textContent));
            assert.deepEqual(props, [
                '<img src=x onerror="window.__pwned=1">.txt',
                'TXT',
                '—',
                '—',
                'Deleted',
                'Recoverability unknown Deleted item — recover to another drive',
                '/D:/<i>x</i>',
                '<b>1</b>',
            ]);
            assert.equal(await page.$$eval('#file-list img, #file-props img, #file-props b, #preview-area script', (e) => e.length), 0);
            assert.equal(await page.evaluate(() => window.__pwned), undefined);
        });
    });

    test('a search hit shows name, type, size and status, with dashes for the time and the path', async () => {
        await withResults({}, async ({ page }) => {
            await page.fill('#file-search', 'b.png');
            await waitUntil(page, rowsShown(1), 1, 'hit');
            await page.click('.file-item[data-id="11"] .col-name');
            await waitUntil(page, () => !document.getElementById('file-props').classList.contains('hidden'), null, 'properties');
            const props = await page.$$eval('#file-props dd', (cells) => cells.map((cell) => cell.textContent));
            assert.deepEqual(props.slice(0, 5), ['b.png', 'image', '8.8 KB', '—', 'Deleted']);
            assert.equal(props[6], '—');
            const calls = await pageCalls(page, 'preview_file');
            assert.deepEqual(calls.at(-1).args, { taskId: TASK.id, fileId: 11 });
        });
    });
});

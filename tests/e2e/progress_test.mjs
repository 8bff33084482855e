// The task list and the progress panel that follows a scan, with Playwright's clock where timing decides.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { CLOCK_START, FakeBridge, pageCalls, settle, suite } from './harness.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

// The clock is paused one minute after the start, once boot has finished.
const PAUSED_AT = CLOCK_START.getTime() + 60_000;

const withPage = (options, body) => browser.withPage({ clock: true, ...options }, body);

const fillPercent = (page) => page.$eval('#progress-fill', (fill) => parseFloat(fill.style.width));
const progressText = (page) => page.$eval('#progress-text', (element) => element.textContent);
const panelClasses = (page) => page.$eval('#scan-progress', (panel) => Array.from(panel.classList).sort());

async function follow(bridge, taskId = 't1') {
    await bridge.emit('task-status', { taskId, status: 'running', progress: 0, message: 'PHASE|scanPhasePrepare|E:|' });
}

const progress = (bridge, value, message = '', taskId = 't1') =>
    bridge.emit('scan-progress', { taskId, progress: value, message });

describe('progress bar', () => {
    test('never moves back: a restart and a small fall both leave it at 0.50', async () => {
        for (const later of [0.3, 0.47]) {
            await withPage({}, async ({ page, bridge }) => {
                await follow(bridge);
                await progress(bridge, 0.5);
                await page.clock.runFor(4000);
                await progress(bridge, later);
                const widths = [];
                for (let i = 0; i < 40; i++) {
                    await page.clock.runFor(250);
                    widths.push(await fillPercent(page));
                }
                for (let i = 1; i < widths.length; i++) assert.ok(widths[i] >= widths[i - 1], String(later));
                // Creeping stops 0.03 above the target, which is still 0.50.
                assert.equal(widths.at(-1), 53, String(later));
            });
        }
    });

    test('creeps at most 0.03 above the reported progress, never past 0.965, and not below 0.08', async () => {
        for (const [reported, limit] of [[0.5, 53], [0.95, 96.5], [0.05, 5]]) {
            await withPage({}, async ({ page, bridge }) => {
                await follow(bridge);
                await progress(bridge, reported);
                await page.clock.runFor(20_000);
                assert.equal(await fillPercent(page), limit, String(reported));
                await page.clock.runFor(10_000);
                assert.equal(await fillPercent(page), limit, String(reported));
            });
        }
    });

    test('progress of a finished scan that is still followed is ignored', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await follow(bridge);
            await progress(bridge, 0.4, 'MSG|enumeratingFiles|10');
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: 'SCAN_COMPLETE|no_deleted|0|0|33|0' });
            const banner = await progressText(page);
            await progress(bridge, 0.6, 'MSG|enumeratingFiles|99');
            await page.clock.runFor(3000);
            assert.equal(await progressText(page), banner);
            assert.deepEqual(await panelClasses(page), ['done', 'global-scan-progress', 'progress-panel']);
            assert.equal(await fillPercent(page), 100);
        });
    });

    // Listing a finished task's folder can make the program report progress for it again (priming with fls).
    test('progress of a scan known to be finished takes no panel and marks nothing running', async () => {
        const finished = { id: 't0', name: 'old', mode: 'quick', status: 'completed', progress: 1, message: '' };
        const bridge = new FakeBridge().on('list_tasks', [finished]);
        await withPage({ bridge }, async ({ page }) => {
            await progress(bridge, 0.93, 'Reading filesystem deletion records...', 't0');
            await page.clock.runFor(3000);
            assert.deepEqual(await panelClasses(page), ['global-scan-progress', 'hidden', 'progress-panel']);
            assert.equal(await page.evaluate(() => window.isScanRunningForTask('t0')), false);

            await follow(bridge, 't1');
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: 'SCAN_COMPLETE|no_deleted|0|0|33|0' });
            const banner = await progressText(page);
            await follow(bridge, 't2');
            await bridge.emit('task-status', { taskId: 't2', status: 'failed', progress: 1, message: 'MSG|scanFailed|x' });
            await progress(bridge, 0.93, 'Reading filesystem deletion records...', 't1');
            await page.clock.runFor(3000);
            assert.notEqual(await progressText(page), banner);
            assert.match(await progressText(page), /^Failed — /);
            assert.equal(await page.evaluate(() => window.isScanRunningForTask('t1')), false);
        });
    });
});

describe('completion banner', () => {
    test('a task list asked for before the followed scan ended does not take its banner back', async () => {
        const running = { id: 't1', name: 'n', mode: 'quick', status: 'running', progress: 0.5, message: 'PHASE|scanPhaseMft|D:|' };
        let answer;
        const bridge = new FakeBridge().on('list_tasks', [running]);
        await withPage({ bridge }, async ({ page }) => {
            await page.click('.nav[data-view="tasks"]');
            await page.click('#refresh-tasks');
            await settle(page);
            bridge.on('list_tasks', () => new Promise((resolve) => (answer = resolve)));
            await page.click('#tasks-body tr[data-task-id="t1"] td');
            await settle(page);
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: 'SCAN_COMPLETE|no_deleted|0|0|33|0' });
            const banner = await progressText(page);
            assert.match(banner, /^Scan complete/);
            answer([running]);
            await settle(page);
            assert.equal(await progressText(page), banner);
            assert.ok((await panelClasses(page)).includes('done'));
        });
    });

    test('the heading tells how the scan ended; detail and statistics follow', async () => {
        const cases = [
            [
                'completed',
                'SCAN_COMPLETE|recycle_only|5|0|80|0',
                'Scan complete — Scan complete: 5 in Recycle Bin (total 80 files). No permanently deleted files found.',
                'Found 5',
            ],
            ['failed', 'invalid source: X:\\nope.img', 'Failed — invalid source: X:\\nope.img', null],
            ['cancelled', 'cancelled', 'Scan cancelled — Cancelled', null],
        ];
        for (const [status, message, text, found] of cases) {
            await withPage({}, async ({ page, bridge }) => {
                await follow(bridge);
                await page.clock.fastForward(125_000);
                await bridge.emit('task-status', { taskId: 't1', status, progress: 1, message });
                assert.equal(await progressText(page), text);
                const stats = await page.$eval('#scan-stats-compact', (element) => element.textContent);
                assert.ok(stats.startsWith('Finished'), stats);
                assert.ok(stats.includes('Time 2m 05s'), stats);
                if (found) assert.ok(stats.includes(found), stats);
                assert.equal(await page.isVisible('#dismiss-progress'), true);
                await page.clock.runFor(2000);
                assert.equal(await fillPercent(page), 100);
            });
        }
    });

    test('in Chinese the cancelled heading and detail are Chinese too', async () => {
        await withPage({ storage: { 'quillmaren-lang': 'cn' } }, async ({ page, bridge }) => {
            await follow(bridge);
            await bridge.emit('task-status', { taskId: 't1', status: 'cancelled', progress: 0.4, message: 'cancelled' });
            assert.equal(await progressText(page), '扫描已取消 — 已取消');
        });
    });

    test('the results view hides a finished banner but not a running scan; a scan ending there closes the panel', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await follow(bridge);
            await page.click('.nav[data-view="results"]');
            assert.equal(await page.isVisible('#scan-progress'), true);
            await page.click('.nav[data-view="home"]');
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: '' });
            assert.equal(await page.isVisible('#scan-progress'), true);
            await page.click('.nav[data-view="results"]');
            assert.equal(await page.isVisible('#scan-progress'), false);
            await page.click('.nav[data-view="home"]');
            assert.equal(await page.isVisible('#scan-progress'), false);

            await follow(bridge, 't2');
            await page.click('.nav[data-view="results"]');
            await bridge.emit('task-status', { taskId: 't2', status: 'completed', progress: 1, message: '' });
            assert.equal(await page.isVisible('#scan-progress'), false);
        });
    });

    test('Close hides the banner', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await follow(bridge);
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: '' });
            await page.click('#dismiss-progress');
            assert.equal(await page.isVisible('#scan-progress'), false);
            assert.equal(await progressText(page), '');
        });
    });
});

describe('polling', () => {
    function runningTask() {
        return [{ id: 't1', name: 'Scan 1', mode: 'quick', status: 'running', progress: 0.2, message: 'MSG|enumeratingFiles|5' }];
    }

    // list_tasks after the start's own reloads: the polling steps alone.
    async function pollTimes(page) {
        const calls = await pageCalls(page, 'list_tasks');
        return calls.map((call) => call.at - PAUSED_AT).filter((at) => at >= 1000);
    }

    for (const [events, interval] of [[true, 2500], [false, 1000]]) {
        test(`polls every ${interval} ms ${events ? 'with' : 'without'} the event listener`, async () => {
            const bridge = new FakeBridge().on('start_scan', 't1').on('list_tasks', runningTask);
            await withPage({ bridge, events }, async ({ page }) => {
                await page.click('.nav[data-view="scan"]');
                await page.selectOption('#source-type', 'image');
                await page.fill('#source-path', '/x.img');
                await page.click('#scan-form button[type="submit"]');
                await bridge.waitFor('start_scan');
                await settle(page);
                await page.clock.runFor(10_000);
                const times = await pollTimes(page);
                const expected = [];
                for (let at = interval; at <= 10_000; at += interval) expected.push(at);
                assert.deepEqual(times, expected);
            });
        });
    }

    test('polling stops when the followed task ends and shows its banner', async () => {
        let status = 'running';
        const bridge = new FakeBridge()
            .on('start_scan', 't1')
            .on('list_tasks', () => [{ id: 't1', name: 'n', mode: 'quick', status, progress: 0.5, message: status === 'running' ? 'Preparing scan' : 'cancelled' }]);
        await withPage({ bridge, events: false }, async ({ page }) => {
            await page.click('.nav[data-view="scan"]');
            await page.selectOption('#source-type', 'image');
            await page.fill('#source-path', '/x.img');
            await page.click('#scan-form button[type="submit"]');
            await bridge.waitFor('start_scan');
            await page.clock.runFor(1000);
            assert.equal(await progressText(page), '【Prepare】Preparing scan');
            status = 'cancelled';
            await page.clock.runFor(1000);
            assert.equal(await progressText(page), 'Scan cancelled — Cancelled');
            const before = (await pageCalls(page, 'list_tasks')).length;
            await page.clock.runFor(5000);
            // One table reload is still scheduled by the ending, then nothing more.
            assert.ok((await pageCalls(page, 'list_tasks')).length <= before + 1);
        });
    });
});

describe('task table', () => {
    test('event bursts reload the table at most once per 400 ms; Refresh reloads at once', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await follow(bridge);
            await page.clock.runFor(1000);
            const start = Date.parse(await page.evaluate(() => new Date().toISOString()));
            for (let i = 0; i < 15; i++) {
                await progress(bridge, 0.1 + i * 0.01);
                await page.clock.runFor(50);
            }
            await page.clock.runFor(1000);
            const reloads = (await pageCalls(page, 'list_tasks')).map((c) => c.at - start).filter((at) => at >= 0);
            assert.deepEqual(reloads, [400, 800]);

            await page.click('.nav[data-view="tasks"]');
            const before = (await pageCalls(page, 'list_tasks')).length;
            await page.click('#refresh-tasks');
            await page.clock.runFor(100);
            await page.click('#refresh-tasks');
            await settle(page);
            assert.equal((await pageCalls(page, 'list_tasks')).length, before + 2);
        });
    });

    test('rows show translated names and messages, escaped, with the actions of their state', async () => {
        const tasks = [
            { id: 'a', name: 'Scan 2026-05-20', mode: 'quick', status: 'running', progress: 0.456, message: 'MSG|enumeratingFiles|1200' },
            { id: 'b', name: '<img src=x>', mode: 'deep', status: 'paused', progress: 0.1, message: 'paused' },
            { id: 'c"x', name: 'old', mode: 'folder', status: 'completed', progress: 1, message: '' },
        ];
        const bridge = new FakeBridge().on('list_tasks', tasks);
        await withPage({ bridge, storage: { 'quillmaren-lang': 'cn' } }, async ({ page }) => {
            await page.click('.nav[data-view="tasks"]');
            await page.click('#refresh-tasks');
            await settle(page);
            const rows = await page.$$eval('#tasks-body tr', (list) =>
                list.map((row) => ({
                    id: row.dataset.taskId,
                    cells: Array.from(row.children).slice(0, 5).map((cell) => cell.textContent),
                    actions: Array.from(row.querySelectorAll('button')).map((b) => b.getAttributeNames().find((n) => n.startsWith('data-'))),
                }))
            );
            assert.deepEqual(rows, [
                { id: 'a', cells: ['扫描 2026-05-20', 'quick', '运行中', '46%', '正在枚举文件… 已找到 1200'], actions: ['data-pause', 'data-cancel', 'data-open'] },
                { id: 'b', cells: ['<img src=x>', 'deep', '已暂停', '10%', '已暂停'], actions: ['data-resume', 'data-cancel', 'data-open'] },
                { id: 'c"x', cells: ['old', 'folder', '已完成', '100%', '—'], actions: ['data-open'] },
            ]);
            assert.equal(await page.$$eval('#tasks-body img', (images) => images.length), 0);
            const options = await page.$$eval('#result-task option', (list) => list.map((o) => [o.value, o.textContent]));
            assert.deepEqual(options, [['', '选择任务'], ['a', '扫描 2026-05-20'], ['b', '<img src=x>'], ['c"x', 'old']]);
        });
    });

    test('pause, resume and stop send their command and reload; a refused command reloads nothing', async () => {
        const tasks = [
            { id: 'a', name: 'n', mode: 'quick', status: 'running', progress: 0.5, message: '' },
            { id: 'b', name: 'n', mode: 'quick', status: 'paused', progress: 0.5, message: '' },
        ];
        const bridge = new FakeBridge().on('list_tasks', tasks).on('cancel_task', () => {
            throw 'task not found: b';
        });
        await withPage({ bridge }, async ({ page }) => {
            await page.click('.nav[data-view="tasks"]');
            await page.click('#refresh-tasks');
            await settle(page);
            const reloads = () => bridge.commands().filter((c) => c === 'list_tasks').length;
            let before = reloads();
            await page.click('[data-pause="a"]');
            await settle(page);
            assert.deepEqual(bridge.argsOf('pause_task'), [{ taskId: 'a' }]);
            assert.equal(reloads(), before + 1);
            await page.click('[data-resume="b"]');
            await settle(page);
            assert.deepEqual(bridge.argsOf('resume_task'), [{ taskId: 'b' }]);
            before = reloads();
            await page.click('[data-cancel="b"]');
            await settle(page);
            assert.deepEqual(bridge.argsOf('cancel_task'), [{ taskId: 'b' }]);
            assert.equal(reloads(), before);
        });
    });

    test('a clicked task is followed alone; events of other scans do not take over', async () => {
        const tasks = [
            { id: 'a', name: 'n', mode: 'quick', status: 'running', progress: 0.3, message: 'Preparing scan' },
            { id: 'b', name: 'n', mode: 'quick', status: 'running', progress: 0.6, message: 'Deep carving' },
        ];
        const bridge = new FakeBridge().on('list_tasks', tasks);
        await withPage({ bridge }, async ({ page }) => {
            await page.click('.nav[data-view="tasks"]');
            await page.click('#refresh-tasks');
            await settle(page);
            await page.click('#tasks-body tr[data-task-id="a"] td');
            await settle(page);
            assert.equal(await progressText(page), '【Prepare】Preparing scan');
            await progress(bridge, 0.9, 'MSG|enumeratingFiles|7', 'b');
            assert.equal(await progressText(page), '【Prepare】Preparing scan');
            assert.equal(await page.inputValue('#result-task'), 'a');
            await page.clock.runFor(500);
            assert.deepEqual(await page.$$eval('#tasks-body tr.tracked-task', (rows) => rows.map((r) => r.dataset.taskId)), ['a']);
        });
    });

    test('an announced scan is followed and offered in the results selector', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await follow(bridge, 'new-task');
            assert.equal(await page.isVisible('#scan-progress'), true);
            assert.equal(await page.inputValue('#result-task'), 'new-task');
            assert.equal(await page.$eval('#result-task option[value="new-task"]', (o) => o.textContent), 'Current scan');
            assert.equal(await progressText(page), '【Prepare】Preparing scan: E:');
        });
    });
});

describe('event routing to the tree and recovery code', () => {
    // Stand-ins for the functions of the tree and recovery code, recording their calls.
    async function recordHooks(page, names) {
        await page.evaluate((list) => {
            window.__hookCalls = [];
            for (const name of list) window[name] = (...args) => window.__hookCalls.push([name, ...args]);
        }, names);
    }
    const hookCalls = (page) => page.evaluate(() => window.__hookCalls.splice(0));

    test('tree events patch or refresh while the scan runs, and only refresh marks after it', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await recordHooks(page, ['patchTreeLayer', 'scheduleTreeRefresh', 'patchVisibleTreeDeletedMarks', 'resetScanTreeRefreshState', 'loadFileTree', 'refreshFolderList']);
            await follow(bridge);
            await bridge.emit('scan-tree-layer-updated', { taskId: 't1', parentRel: 'Photos', parentNodeId: 7, indexed: 3 });
            await bridge.emit('scan-tree-layer-updated', { taskId: 't1', parentRel: '', parentNodeId: null, indexed: 12 });
            await bridge.emit('scan-tree-updated', { taskId: 't1', indexed: 40, priority: true });
            await bridge.emit('scan-tree-updated', { indexed: 40, priority: true });
            await bridge.emit('scan-tree-layer-updated', { taskId: 'other', parentNodeId: 9, indexed: 1 });
            assert.deepEqual(await hookCalls(page), [
                ['patchTreeLayer', 't1', 7],
                ['scheduleTreeRefresh', 't1', true, 12, { incrementalOnly: true }],
                ['scheduleTreeRefresh', 't1', true, 40, { incrementalOnly: true }],
                ['patchVisibleTreeDeletedMarks'],
            ]);
            await bridge.emit('task-status', { taskId: 't1', status: 'completed', progress: 1, message: '' });
            await settle(page);
            assert.deepEqual(await hookCalls(page), [
                ['resetScanTreeRefreshState'],
                ['loadFileTree', { soft: true, preserveUi: true }],
                ['refreshFolderList'],
            ]);
            await bridge.emit('scan-tree-updated', { taskId: 't1', indexed: 41, priority: true });
            assert.deepEqual(await hookCalls(page), [['patchVisibleTreeDeletedMarks']]);
        });
    });

    test('recovery events go to the followed job only; a finished job resolves its waiter', async () => {
        await withPage({}, async ({ page, bridge }) => {
            await recordHooks(page, ['applyRecoverProgress', 'finishRecoverProgress']);
            await bridge.emit('recover-progress', { jobId: 'j0', progress: 0.1, message: 'early' });
            await page.evaluate(() => {
                activeRecoverJobId = 'j1';
                recoverWaiters.set('j1', (result) => window.__hookCalls.push(['waiter', result]));
            });
            await bridge.emit('recover-progress', { jobId: 'j2', progress: 0.5, message: 'other job' });
            await bridge.emit('recover-progress', { jobId: 'j1', progress: 0.4, message: 'ours' });
            await bridge.emit('recover-finished', { jobId: 'j1', result: { recovered: 2 } });
            assert.deepEqual(await hookCalls(page), [
                ['applyRecoverProgress', { jobId: 'j0', progress: 0.1, message: 'early' }],
                ['applyRecoverProgress', { jobId: 'j1', progress: 0.4, message: 'ours' }],
                ['waiter', { recovered: 2 }],
                ['finishRecoverProgress', { recovered: 2 }],
            ]);
            // While the recovery owns the panel, scan progress leaves it alone.
            await follow(bridge);
            assert.equal(await page.isVisible('#scan-progress'), false);
        });
    });
});

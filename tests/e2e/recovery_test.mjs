// The recovery strip and the recovery flow against a scripted index and scripted recovery jobs.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakeBridge, settle, suite } from './harness.mjs';
import { FakeIndex, manyFiles, openResults, rowIds, text, volumeEntry, waitUntil } from './fake-index.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

// Scan Results > D: > Deleted (1200 deleted files of its own, 300 more in Sub) and Nested (no files of its own, 12
// deleted in Inner).
function recoveryIndex() {
    return new FakeIndex([
        { id: 1, name: 'Scan Results', dir: true },
        { id: 2, parent: 1, name: 'D:', dir: true },
        { id: 3, parent: 2, name: 'Deleted', dir: true },
        ...manyFiles(3, 10000, 1200, 1200),
        { id: 4, parent: 3, name: 'Sub', dir: true },
        ...manyFiles(4, 20000, 300, 300, 'sub'),
        { id: 5, parent: 2, name: 'Nested', dir: true },
        { id: 6, parent: 5, name: 'Inner', dir: true },
        ...manyFiles(6, 30000, 12, 12, 'inner'),
    ]);
}

async function withRecovery(options, body) {
    const index = options.index || recoveryIndex();
    const bridge = index.install(options.bridge || new FakeBridge());
    bridge.on('pause_recover_job', null).on('resume_recover_job', null).on('cancel_recover_job', null);
    await browser.withPage({ bridge, ...options }, async (opened) => {
        await openResults(opened.page, bridge);
        await waitUntil(opened.page, () => document.querySelectorAll('#file-list .file-item').length > 0, null, 'first listing');
        await body({ ...opened, index, bridge });
    });
}

const buttonState = (page, selector) => page.$eval(selector, (b) => ({ disabled: b.disabled, title: b.title }));
const panelClasses = (page) => page.$eval('#scan-progress', (panel) => Array.from(panel.classList).sort());
const alerts = (page) => page.evaluate(() => window.__fakeBridge.alerts.slice());
const setDestination = (page, value) => page.fill('#recover-dest', value);

// A job whose events the test sends itself; start_recover_files answers "job-1".
function scriptedJob(bridge) {
    bridge.on('start_recover_files', 'job-1');
    return {
        progress: (payload) => bridge.emit('recover-progress', { jobId: 'job-1', ...payload }),
        finish: (result) => bridge.emit('recover-finished', { jobId: 'job-1', result }),
    };
}

describe('recovery strip', () => {
    test('without a destination both buttons are off and say why; a destination enables what there is to recover', async () => {
        await withRecovery({}, async ({ page }) => {
            const missing = 'Set a recovery destination to enable recover actions.';
            assert.deepEqual(await buttonState(page, '#recover-batch'), { disabled: true, title: missing });
            assert.deepEqual(await buttonState(page, '#recover-one'), { disabled: true, title: missing });
            assert.equal(await text(page, '#recover-dest-hint'), missing);
            assert.equal(await page.$eval('#recover-dest-hint', (h) => h.classList.contains('warn')), true);

            await setDestination(page, '/tmp/out');
            assert.deepEqual(await buttonState(page, '#recover-batch'), { disabled: false, title: 'Recover current list (500 files)' });
            assert.deepEqual(await buttonState(page, '#recover-one'), { disabled: true, title: 'Select or check files to recover.' });
            assert.equal(await page.$eval('#recover-dest-hint', (h) => h.classList.contains('warn')), false);
            await page.check('.file-item[data-id="10001"] .file-check');
            assert.deepEqual(await buttonState(page, '#recover-one'), { disabled: false, title: 'Recover selected file' });
        });
    });

    test('a folder with files only below it offers its subtree, also when the destination comes later', async () => {
        await withRecovery({}, async ({ page }) => {
            await page.click('#dir-tree .tree-node[data-name="Nested"] > .label');
            await waitUntil(page, () => document.querySelector('#file-list p.muted') !== null, null, 'empty listing');
            await setDestination(page, '/tmp/out');
            assert.deepEqual(await buttonState(page, '#recover-batch'), { disabled: false, title: 'Recover subtree (12 deleted files)' });
        });
    });
});

describe('recovery flow', () => {
    test('Recover Selected sends the checked ids, not the selected file, and shows the summary', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page }) => {
            const job = scriptedJob(bridge);
            for (const id of [10001, 10002, 10003]) await page.check(`.file-item[data-id="${id}"] .file-check`);
            await page.click('.file-item[data-id="10009"] .col-name');
            await setDestination(page, ' /tmp/out ');
            await page.click('#recover-one');
            await bridge.waitFor('start_recover_files');
            assert.deepEqual(bridge.argsOf('start_recover_files'), [
                { request: { taskId: 't1', fileIds: [10001, 10002, 10003], destination: '/tmp/out' } },
            ]);
            await settle(page);
            assert.equal(await text(page, '#progress-text'), 'Recovering 0/3 (0%)');
            assert.equal(await page.getAttribute('#scan-progress', 'data-mode'), 'recover');
            assert.deepEqual(await buttonState(page, '#recover-batch'), { disabled: true, title: 'Recover current list (500 files)' });

            await job.progress({ progress: 0.666, message: 'Recovering 2/3 (67%)', paused: false });
            assert.equal(await page.$eval('#progress-fill', (f) => f.style.width), '67%');
            await job.finish({ recovered: 3, failed: 0, skipped: 0, errors: [], needsElevation: false, cancelled: false });
            await settle(page);
            assert.equal(await text(page, '#progress-text'), 'Recovery successful');
            assert.equal(await text(page, '#recover-result'), 'Recovery successful · 3 succeeded');
            assert.deepEqual(await panelClasses(page), ['done', 'global-scan-progress', 'progress-panel', 'recover-outcome']);
            // The outcome stays in view on the results view, where the recovery was started, until it is closed.
            assert.equal(await page.isVisible('#scan-progress'), true);
            assert.equal(await page.isVisible('#recover-result'), true);
            await page.click('.nav[data-view="home"]');
            await page.click('.nav[data-view="results"]');
            assert.equal(await page.isVisible('#recover-result'), true);
            assert.equal((await buttonState(page, '#recover-one')).disabled, false);
            await page.click('#dismiss-progress');
            assert.equal(await page.isVisible('#scan-progress'), false);
        });
    });

    test('Recover Current List collects every page of the folder and its sub-folders in one request', async () => {
        // On an exFAT drive, so that the folder and its sub-folder are primed before they are gathered.
        const bridge = new FakeBridge().on('list_devices_enriched', [volumeEntry('D', 'exFAT')]);
        await withRecovery({ bridge }, async ({ page }) => {
            scriptedJob(bridge);
            assert.equal((await rowIds(page)).length, 500);
            await setDestination(page, '/tmp/out');
            assert.equal((await buttonState(page, '#recover-batch')).title, 'Recover current list (500 files)');
            await page.click('#recover-batch');
            await bridge.waitFor('start_recover_files');
            const pages = bridge.argsOf('list_files_in_folder_node').filter((a) => a.includeSubtree);
            assert.deepEqual(pages.map((a) => [a.nodeId, a.offset, a.limit]), [[3, 0, 500], [3, 500, 500], [3, 1000, 500]]);
            const { fileIds } = bridge.argsOf('start_recover_files')[0].request;
            assert.equal(fileIds.length, 1500);
            assert.equal(new Set(fileIds).size, 1500);
            const primes = bridge.argsOf('fls_exfat_prime_folder').map((a) => a.nodeId);
            assert.deepEqual(primes.slice(-2), [3, 4]);
        });
    });

    test('after a search Recover Current List recovers exactly the hits', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page }) => {
            scriptedJob(bridge);
            await setDestination(page, '/tmp/out');
            await page.fill('#file-search', 'sub000');
            await waitUntil(page, () => document.querySelectorAll('#file-list .file-item').length === 10, null, 'hits');
            assert.equal((await buttonState(page, '#recover-batch')).title, 'Recover current list (10 files)');
            await page.click('#recover-batch');
            await bridge.waitFor('start_recover_files');
            const { fileIds } = bridge.argsOf('start_recover_files')[0].request;
            assert.deepEqual(fileIds, [20000, 20001, 20002, 20003, 20004, 20005, 20006, 20007, 20008, 20009]);
            assert.deepEqual(bridge.argsOf('list_files_in_folder_node').filter((a) => a.includeSubtree), []);
        });
    });

    test('a job finishing before start_recover_files answers still ends the wait and shows its summary', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page }) => {
            bridge.on('start_recover_files', async () => {
                await bridge.emit('recover-progress', { jobId: 'fast', progress: 1, message: 'Recovering 1/1 (100%)', paused: false });
                await bridge.emit('recover-finished', { jobId: 'fast', result: { recovered: 1, failed: 0, skipped: 0, errors: [], needsElevation: false, cancelled: false } });
                return 'fast';
            });
            await page.check('.file-item[data-id="10001"] .file-check');
            await setDestination(page, '/tmp/out');
            await page.click('#recover-one');
            await waitUntil(page, () => document.getElementById('scan-progress').classList.contains('done'), null, 'finished');
            assert.equal(await text(page, '#recover-result'), 'Recovery successful · 1 succeeded');
            assert.equal(await page.evaluate(() => isRecoverInProgress()), false);
            assert.equal(await page.evaluate(() => recoverWaiters.size), 0);
            assert.equal((await buttonState(page, '#recover-one')).disabled, false);
            assert.equal(await page.getAttribute('#scan-progress', 'data-mode'), null);
        });
    });

    test('pause at 0.4 shows Paused (40%); stop ends as stopped with the bar kept where it was', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page }) => {
            const job = scriptedJob(bridge);
            await page.check('.file-item[data-id="10001"] .file-check');
            await setDestination(page, '/tmp/out');
            await page.click('#recover-one');
            await bridge.waitFor('start_recover_files');
            await settle(page);
            await job.progress({ progress: 0.4, message: 'Recovering 4/10 (40%)', paused: false });
            await bridge.emit('recover-progress', { jobId: 'job-2', progress: 0.9, message: 'another job', paused: false });
            assert.equal(await text(page, '#progress-text'), 'Recovering 4/10 (40%)');

            await page.click('#recover-pause');
            await settle(page);
            assert.deepEqual(bridge.argsOf('pause_recover_job'), [{ jobId: 'job-1' }]);
            assert.equal(await text(page, '#progress-text'), 'Paused (40%)');
            assert.deepEqual([await page.isVisible('#recover-pause'), await page.isVisible('#recover-resume')], [false, true]);
            await page.click('#recover-resume');
            await settle(page);
            assert.deepEqual([await page.isVisible('#recover-pause'), await page.isVisible('#recover-resume')], [true, false]);

            await page.click('#recover-stop');
            await settle(page);
            assert.equal(await text(page, '#progress-text'), 'Stopping…');
            await job.finish({ recovered: 4, failed: 0, skipped: 0, errors: [], needsElevation: false, cancelled: true });
            await settle(page);
            assert.equal(await text(page, '#progress-text'), 'Recovery stopped');
            assert.deepEqual(await panelClasses(page), ['global-scan-progress', 'progress-panel', 'recover-outcome', 'stopped']);
            assert.equal(await page.$eval('#progress-fill', (f) => f.style.width), '40%');
            assert.equal(await text(page, '#recover-result'), 'Recovery stopped · 4 succeeded');
            assert.equal(await page.$eval('#recover-result', (r) => r.classList.contains('warn')), true);
            // A late progress event of the ended job changes nothing.
            await job.progress({ progress: 0.5, message: 'late', paused: false });
            assert.equal(await text(page, '#progress-text'), 'Recovery stopped');
        });
    });

    test('a partial recovery names its counts and the first error, cut to 69 characters', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page }) => {
            const job = scriptedJob(bridge);
            await page.check('.file-item[data-id="10001"] .file-check');
            await setDestination(page, '/tmp/out');
            await page.click('#recover-one');
            await bridge.waitFor('start_recover_files');
            await settle(page);
            const error = 'x'.repeat(60) + ' file.txt: disk'; // 73 characters
            await job.finish({ recovered: 8, failed: 2, skipped: 1, errors: [error, 'second'], needsElevation: true, cancelled: false });
            await settle(page);
            assert.equal(await text(page, '#progress-text'), 'Partially recovered');
            assert.equal(
                await text(page, '#recover-result'),
                'Partially recovered · 8 succeeded · 2 failed · 1 skipped · Admin privileges required — ' + error.slice(0, 69) + '…'
            );
            assert.equal(await page.$eval('#recover-result', (r) => r.classList.contains('warn')), true);
        });
    });

    test('a job refused before its first file shows its reason whole as its one message, with an empty bar', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge, viewport: { width: 900, height: 700 } }, async ({ page }) => {
            const job = scriptedJob(bridge);
            await setDestination(page, '/tmp/out');
            await page.click('#recover-batch');
            await bridge.waitFor('start_recover_files');
            await settle(page);
            const reason =
                'The destination is on the drive the deleted data is read from; ' +
                'choose a folder on another drive so the data is not overwritten';
            await job.finish({ recovered: 0, failed: 1500, skipped: 0, errors: [reason], needsElevation: false, cancelled: false, refused: true });
            await settle(page);
            assert.deepEqual(await panelClasses(page), ['global-scan-progress', 'progress-panel', 'recover-outcome', 'refused']);
            assert.equal(await page.$eval('#progress-fill', (f) => f.style.width), '0%');
            // Whole: wrapped within the panel rather than cut, and on hover too.
            const shown = await page.$eval('#progress-text', (t) => ({
                text: t.textContent,
                title: t.title,
                clipped: t.scrollWidth > t.clientWidth || t.scrollHeight > t.clientHeight,
            }));
            assert.deepEqual(shown, { text: reason, title: reason, clipped: false });
            // No outcome and no counts: the one message is all there is.
            assert.equal(await page.isVisible('#recover-result'), false);
            assert.equal(await page.isVisible('#dismiss-progress'), true);
            assert.equal(await page.evaluate(() => isRecoverInProgress()), false);
            assert.equal((await buttonState(page, '#recover-batch')).disabled, false);
            // It stays on the results view until closed, and the next recovery starts from a plain panel.
            await page.click('.nav[data-view="home"]');
            await page.click('.nav[data-view="results"]');
            assert.equal(await page.isVisible('#scan-progress'), true);
            await page.check('.file-item[data-id="10001"] .file-check');
            await page.click('#recover-one');
            await settle(page);
            assert.deepEqual(await panelClasses(page), ['global-scan-progress', 'progress-panel']);
            assert.equal(await page.getAttribute('#progress-text', 'title'), null);
            await job.finish({ recovered: 1, failed: 0, skipped: 0, errors: [], needsElevation: false, cancelled: false });
            await settle(page);
            assert.equal(await text(page, '#recover-result'), 'Recovery successful · 1 succeeded');
        });
    });

    test('while files are collected the controls do nothing; a destination cleared meanwhile fails the start', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page, index }) => {
            scriptedJob(bridge);
            let release;
            bridge.on('list_files_in_folder_node', (args) => {
                if (!args.includeSubtree) return index.listFolder(args);
                return new Promise((resolve) => (release = () => resolve(index.listFolder(args))));
            });
            await setDestination(page, '/tmp/out');
            await page.click('#recover-batch');
            await waitUntil(page, () => document.getElementById('progress-text').textContent === 'Summarizing file list…', null, 'collecting');
            assert.equal(await page.isVisible('#recover-controls'), true);
            assert.equal(await page.$eval('#scan-progress', (p) => p.classList.contains('indeterminate')), true);
            await page.click('#recover-pause');
            await page.click('#recover-stop');
            await page.evaluate(() => {
                document.getElementById('recover-dest').value = '';
            });
            bridge.on('list_files_in_folder_node', (args) => index.listFolder(args));
            release();
            await waitUntil(page, () => window.__fakeBridge.alerts.length > 0, null, 'alert');
            assert.deepEqual(await alerts(page), ['Error: Please fill in recovery destination and select a task']);
            assert.deepEqual(bridge.argsOf('pause_recover_job'), []);
            assert.deepEqual(bridge.argsOf('cancel_recover_job'), []);
            assert.deepEqual(bridge.argsOf('start_recover_files'), []);
            assert.equal(await page.isVisible('#scan-progress'), false);
            assert.equal(await page.evaluate(() => isRecoverInProgress()), false);
            assert.equal(await page.$eval('#browse-recover', (b) => b.disabled), false);
        });
    });

    test('refusals: a recovery in progress, nothing selected, a rejected start', async () => {
        const bridge = new FakeBridge();
        await withRecovery({ bridge }, async ({ page }) => {
            await setDestination(page, '/tmp/out');
            await page.evaluate(() => document.getElementById('recover-one').removeAttribute('disabled'));
            await page.click('#recover-one');
            bridge.on('start_recover_files', () => {
                throw 'task not found: t1';
            });
            await page.check('.file-item[data-id="10001"] .file-check');
            await page.click('#recover-one');
            await waitUntil(page, () => window.__fakeBridge.alerts.length === 2, null, 'two alerts');
            assert.deepEqual(await alerts(page), ['Please select a file and fill in the destination path', 'task not found: t1']);
            assert.equal(await page.isVisible('#scan-progress'), false);
            await page.evaluate(() => {
                recoverInProgress = true;
            });
            await page.click('#recover-batch', { force: true });
            await page.evaluate(() => document.getElementById('recover-batch').click());
            assert.equal((await alerts(page)).at(-1), 'A recovery task is in progress, please wait for it to finish or stop it before trying again');
        });
    });
});

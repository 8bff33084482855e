// The results view's figures on a task of 1,000,000 files with one folder of 200,000, against the built program in
// bridge mode (headless Chromium). The task comes in through the bridge's import_scan_info with the scan file that
// large_scan_file wrote; then each figure is timed from the click (for the search: from the call the page sends 300 ms
// after the last keystroke, and from that keystroke) to the rows painted: opening the 200,000-file folder in the tree (its first 500 rows), Load More (the next 500), a search for a
// name fragment that many files hold, and the tree's first level (opening "Scan Results"). "Painted" is the frame
// after the DOM change: a requestAnimationFrame callback, then a task. Each figure also gives the round trips of the
// bridge commands it made (sent to answer parsed), to tell the program's share from the page's.
// Usage: node page_results_bench.mjs <scan file>; PAGE_BENCH_ROUNDS sets how often each figure is taken.
import { statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import { launchBrowser } from '../tests/e2e/harness.mjs';
import { openProgramPage, startBridge } from '../tests/e2e/program-bridge.mjs';
import { list, median, range } from './page_figures.mjs';

const scanFile = process.argv[2];
if (!scanFile) throw new Error('usage: node page_results_bench.mjs <scan file>');
const ROUNDS = Number(process.env.PAGE_BENCH_ROUNDS || 7);
const GOAL_MS = 300;
const PAGE_ROWS = 500;
// One in ten of the bulk folder's 200,000 files and more elsewhere: far more hits than the 500 the search shows.
const SEARCH_TERM = 'IMG_1';
const BULK_PATH = ['Scan Results', 'C', 'Data', 'bulk'];

// Before the page's scripts: every bridge call with its start and end (a call to the command named by hold is
// answered 1 at once and not recorded), and the timing the figures share.
function instrument() {
    const bench = { calls: [] };
    window.__bench = bench;
    let shell;
    Object.defineProperty(window, 'quillmarShell', {
        configurable: true,
        get: () => shell,
        set(value) {
            const invoke = value.invoke;
            value.invoke = (command, args) => {
                if (command === bench.hold) return Promise.resolve(1);
                const call = { command, start: performance.now(), end: null };
                bench.calls.push(call);
                const answer = invoke(command, args);
                const finish = () => (call.end = performance.now());
                answer.then(finish, finish);
                return answer;
            };
            shell = value;
        },
    });
    // Runs act(), then resolves once ready() holds after a change below target and the next frame is painted: the
    // time since act() and the bridge calls made meanwhile.
    bench.untilPainted = (target, ready, act) =>
        new Promise((resolve) => {
            const first = bench.calls.length;
            const started = performance.now();
            const watch = new MutationObserver(() => {
                if (!ready()) return;
                watch.disconnect();
                requestAnimationFrame(() =>
                    setTimeout(() => {
                        const total = performance.now() - started;
                        const calls = bench.calls
                            .slice(first)
                            .filter((call) => call.end !== null)
                            .map((call) => ({ command: call.command, sent: call.start - started, took: call.end - call.start }));
                        resolve({ total, calls });
                    })
                );
            });
            watch.observe(target, { childList: true, subtree: true });
            act();
        });
}

// The tree row of the folder at path (names from the top), each folder above it opened first.
async function openTreePath(page, names) {
    for (let depth = 0; depth < names.length - 1; depth++) {
        const selector = rowSelector(names.slice(0, depth + 1));
        await page.waitForSelector(selector);
        await page.evaluate((row) => {
            const found = document.querySelector(row);
            if (found.classList.contains('collapsed')) found.querySelector(':scope > .tree-toggle').click();
        }, selector);
    }
    await page.waitForSelector(rowSelector(names));
    return rowSelector(names);
}

// A row at its place in the tree: each folder's row is followed by the container of its children.
function rowSelector(names) {
    return names
        .map((name, depth) => `.tree-node[data-depth="${depth}"][data-name="${name}"]`)
        .join(' + .tree-children > ');
}

// The tree's first level: the folder row closed and forgotten, then its toggle clicked until its sub-folders show.
const openFirstLevel = (row) => {
    const node = document.querySelector(row);
    const container = node.nextElementSibling;
    node.classList.add('collapsed');
    node.setAttribute('data-loaded', '0');
    container.replaceChildren();
    return window.__bench.untilPainted(
        container,
        () => container.querySelector('.tree-node') !== null,
        () => node.querySelector(':scope > .tree-toggle').click()
    );
};

// A folder's first page: the list emptied, then the folder's name clicked until its rows show.
const openFolder = ({ row, rows }) => {
    const list = document.getElementById('file-list');
    list.replaceChildren();
    return window.__bench.untilPainted(
        list,
        () => list.querySelectorAll('.file-item').length >= rows,
        () => document.querySelector(row).querySelector(':scope > .label').click()
    );
};

const loadMore = (rows) => {
    const list = document.getElementById('file-list');
    return window.__bench.untilPainted(
        list,
        () => list.querySelectorAll('.file-item').length >= rows,
        () => document.getElementById('file-list-load-more').click()
    );
};

// The search box and list emptied, then the term's last keystroke; the page searches 300 ms after it.
const search = (term) => {
    const box = document.getElementById('file-search');
    const list = document.getElementById('file-list');
    box.value = '';
    list.replaceChildren();
    return window.__bench.untilPainted(
        list,
        () => list.querySelector('.file-item') !== null,
        () => {
            box.value = term;
            box.dispatchEvent(new Event('input', { bubbles: true }));
        }
    );
};

// The figure's line: from the click to the rows painted, then the round trips of the named command, then the goal
// (none for a figure that holds a wait of the page's own).
function report(title, results, command, goal = GOAL_MS) {
    const totals = results.map((result) => result.total);
    const trips = results.map((result) =>
        result.calls.filter((call) => call.command === command).reduce((sum, call) => sum + call.took, 0)
    );
    const judged = goal === null ? 'no goal' : `goal ${goal} ms${median(totals) > goal ? ' MISSED' : ''}`;
    console.log(
        `${title}: median ${median(totals).toFixed(1)} ms, range ${range(totals)} ms (${list(totals)}); ` +
            `${command} round trip median ${median(trips).toFixed(1)} ms; ${judged}`
    );
}

// The scan file's import, posted to the bridge the way the page's invoke posts it: the page's own Load Scan cannot
// send it under Playwright, whose pipe from Chromium carries the request body in one message above node's longest
// text. Node's http client waits as long as the import takes.
async function importScanFile(url) {
    const started = Date.now();
    const body = Buffer.concat([
        Buffer.from('{"command":"import_scan_info","args":{"scanData":'),
        await readFile(scanFile),
        Buffer.from('}}'),
    ]);
    const text = await new Promise((resolve, reject) => {
        const request = http.request(url + 'invoke', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'Content-Length': body.length },
        });
        request.on('error', reject);
        request.on('response', (response) => {
            let answer = '';
            response.on('data', (chunk) => (answer += chunk));
            response.on('end', () => resolve(answer));
            response.on('error', reject);
        });
        request.end(body);
    });
    const reply = JSON.parse(text);
    if (!reply.ok || reply.value !== 1) throw new Error('the scan file did not import: ' + text);
    return (Date.now() - started) / 1000;
}

// The page's side of Load Scan: the chosen file read and parsed, the import call answered at once (the task is
// already in), the task list fetched again.
async function pageSideOfLoad(page) {
    await page.evaluate(() => (window.__bench.hold = 'import_scan_info'));
    await page.click('.menu-item[data-menu="file"]');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="load-scan"]')]);
    const started = Date.now();
    await chooser.setFiles(scanFile);
    await page.waitForSelector('.quillmar-shell-dialog p', { timeout: 0 });
    const seconds = (Date.now() - started) / 1000;
    const said = await page.textContent('.quillmar-shell-dialog p');
    await page.click('.quillmar-shell-dialog button:has-text("OK")');
    if (said !== 'Scan info loaded successfully') throw new Error('the page did not read the scan file: ' + said);
    await page.evaluate(() => (window.__bench.hold = null));
    return seconds;
}

const browser = await launchBrowser();
const program = await startBridge();
// The program holds gigabytes with the task in: it must not outlive a run that ends on an uncaught error.
process.on('exit', () => program.child.kill('SIGKILL'));
try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(instrument);
    const imported = await importScanFile(program.url);
    const { page, pageErrors } = await openProgramPage(browser, program, { context });
    const read = await pageSideOfLoad(page);
    console.log(
        `loading the ${(statSync(scanFile).size / 1e6).toFixed(0)} MB scan file (no goal): import_scan_info ` +
            `${imported.toFixed(1)} s from the file read to the answer; the page's reading and parsing of it ` +
            `${read.toFixed(1)} s`
    );

    await page.click('.nav[data-view="tasks"]');
    await page.click('#tasks-body [data-open]');
    // Every file, deleted or not: the 200,000 files of the bulk folder are all live.
    await page.selectOption('#deleted-filter', '');
    await page.waitForSelector('#dir-tree .tree-node[data-id="0"].active');
    await page.waitForSelector('#file-list .file-item');
    const top = await openTreePath(page, BULK_PATH.slice(0, 1));

    const levels = [];
    for (let round = 0; round < ROUNDS; round++) levels.push(await page.evaluate(openFirstLevel, top));
    const bulk = await openTreePath(page, BULK_PATH);
    const folders = [];
    const more = [];
    for (let round = 0; round < ROUNDS; round++) {
        folders.push(await page.evaluate(openFolder, { row: bulk, rows: PAGE_ROWS }));
        more.push(await page.evaluate(loadMore, 2 * PAGE_ROWS));
    }
    const searches = [];
    for (let round = 0; round < ROUNDS; round++) searches.push(await page.evaluate(search, SEARCH_TERM));
    const shown = await page.$$eval('#file-list .file-item', (rows) => rows.length);

    report('opening the 200,000-file folder, click to its first 500 rows painted', folders, 'list_files_in_folder_node');
    report('Load More in it, click to rows 501-1000 painted', more, 'list_files_in_folder_node');
    // The page searches 300 ms after the last keystroke (there is no Enter to press): the goal is for what follows.
    const afterPause = searches.map((result) => ({
        total: result.total - result.calls.find((call) => call.command === 'search_files').sent,
        calls: result.calls,
    }));
    report(`search "${SEARCH_TERM}" (${shown} hits shown), the search sent to rows painted`, afterPause, 'search_files');
    report('  the same from the last keystroke, with the 300 ms typing pause', searches, 'search_files', null);
    report('the tree\'s first level, opening "Scan Results" to its folders painted', levels, 'list_tree_children');
    if (pageErrors.length) throw new Error('the page failed: ' + pageErrors.join('; '));
    await context.close();
} finally {
    await browser.close();
    await program.stop();
}

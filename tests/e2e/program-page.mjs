// What the suites against the real program do on its page: start a scan through the wizard and wait for its task to
// end, open a task's results, find rows of the tree and the file list, answer the in-page dialogs, and watch what the
// page sends and what a recovery wrote.
import { createHash } from 'node:crypto';
import { readdir } from 'node:fs/promises';
import path from 'node:path';

// A scan of the test images ends within seconds; the limit leaves room for a loaded machine.
export const SCAN_TIME_LIMIT = 90_000;

export const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Fills the wizard and submits it; resolves once the page has switched to the task list.
export async function startScan(page, { mode = 'quick', sourceType, device, path: source, name }) {
    await page.click('.nav[data-view="scan"]');
    await page.selectOption('#scan-mode', mode);
    await page.selectOption('#source-type', sourceType);
    if (device) await page.selectOption('#device-list', device);
    if (source !== undefined) await page.fill('#source-path', source);
    await page.fill('#task-name', name);
    await page.click('#scan-form button[type="submit"]');
    await page.waitForSelector('main.content[data-active-view="tasks"]');
}

export const taskIdOf = (page, name) =>
    page.$$eval(
        '#tasks-body tr[data-task-id]',
        (rows, wanted) => rows.find((row) => row.cells[0].textContent.includes(wanted))?.dataset.taskId,
        name
    );

// Waits for the named task's row to show a final state (a partial result is one); returns its status cell text.
export async function finalStatusOf(page, name) {
    const handle = await page.waitForFunction(
        (wanted) => {
            for (const row of document.querySelectorAll('#tasks-body tr[data-task-id]')) {
                if (!row.cells[0].textContent.includes(wanted)) continue;
                const cell = row.cells[2];
                if (/status-(completed|partial|failed|cancelled)/.test(cell.className)) return cell.textContent;
            }
            return null;
        },
        name,
        { timeout: SCAN_TIME_LIMIT, polling: 250 }
    );
    return handle.jsonValue();
}

// Opens the named task's results and waits for its first listing (rows or the empty-list note): the list is drawn
// anew, so what was listed before is marked to tell it apart.
export async function openResults(page, name) {
    await page.click('.nav[data-view="tasks"]');
    await page.$$eval('#file-list > *', (shown) => shown.forEach((element) => (element.dataset.before = '1')));
    await page.click(`#tasks-body [data-open="${await taskIdOf(page, name)}"]`);
    await page.waitForSelector('#file-list .file-item:not([data-before]), #file-list p.muted:not([data-before])');
}

const commandsInFlight = new WeakMap();
const isCommand = (request) => request.method() === 'POST' && request.url().endsWith('/invoke');

// Starts counting the page's commands in flight (once per page).
export function watchCommands(page) {
    if (!commandsInFlight.has(page)) {
        const pending = new Set();
        page.on('request', (request) => isCommand(request) && pending.add(request));
        page.on('requestfinished', (request) => pending.delete(request));
        page.on('requestfailed', (request) => pending.delete(request));
        commandsInFlight.set(page, pending);
    }
    return commandsInFlight.get(page);
}

// Resolves once no command of the page has been in flight for a while (watchCommands must have been called before).
export async function commandsSettled(page, quietMs = 200) {
    const pending = watchCommands(page);
    for (let quietSince = Date.now(); Date.now() - quietSince < quietMs; ) {
        await new Promise((resolve) => setTimeout(resolve, 25));
        if (pending.size > 0) quietSince = Date.now();
    }
}

// The text of the in-page alert box, which is then closed.
export async function nextAlert(page) {
    await page.waitForSelector('.quillmar-shell-dialog p');
    const said = await text(page, '.quillmar-shell-dialog p');
    await page.click('.quillmar-shell-dialog button:has-text("OK")');
    return said;
}

// Loads a scan file through the File menu's file chooser.
export async function loadScanFile(page, file) {
    await page.click('.menu-item[data-menu="file"]');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="load-scan"]')]);
    await chooser.setFiles(file);
}

// The commands ({ command, args }) the page sends to the program from now on, in order.
export function recordCommands(page) {
    const sent = [];
    page.on('request', (request) => {
        if (isCommand(request)) sent.push(JSON.parse(request.postData()));
    });
    return sent;
}

// The file list as shown: one { id, name, size, checked } per row.
export const listedRows = (page) =>
    page.$$eval('#file-list .file-item', (rows) =>
        rows.map((row) => ({
            id: row.dataset.id,
            name: row.dataset.name,
            size: Number(row.dataset.size),
            checked: row.querySelector('.file-check').checked,
        }))
    );

// Waits until the breadcrumb line satisfies the pattern; returns it.
export async function breadcrumbMatching(page, pattern) {
    try {
        await page.waitForFunction(
            ([source, flags]) => new RegExp(source, flags).test(document.querySelector('#tree-breadcrumb').textContent),
            [pattern.source, pattern.flags],
            { timeout: 30_000 }
        );
    } catch (error) {
        throw new Error(`the breadcrumb reads "${await text(page, '#tree-breadcrumb')}", not ${pattern}`, { cause: error });
    }
    return text(page, '#tree-breadcrumb');
}

// Waits until the progress panel's text satisfies the pattern; returns it.
export async function progressTextMatching(page, pattern) {
    try {
        await page.waitForFunction(
            ([source, flags]) => new RegExp(source, flags).test(document.querySelector('#progress-text').textContent),
            [pattern.source, pattern.flags],
            { timeout: 30_000 }
        );
    } catch (error) {
        const panel = await page.$eval('#scan-progress', (element) => ({
            classes: element.className,
            said: document.querySelector('#progress-text').textContent,
            rows: Array.from(document.querySelectorAll('#tasks-body tr'), (row) => row.textContent),
        }));
        throw new Error(`the progress panel shows ${JSON.stringify(panel)}, not ${pattern}`, { cause: error });
    }
    return text(page, '#progress-text');
}

// Types a search and waits until its hits are listed.
export async function search(page, query) {
    await page.fill('#file-search', query);
    const shown = query ? 'Search file name… ' + query : 'All Types: ';
    await page.waitForFunction((wanted) => document.querySelector('#tree-breadcrumb').textContent === wanted, shown);
}

export async function filesBelow(folder) {
    const found = [];
    for (const entry of await readdir(folder, { withFileTypes: true, recursive: true }))
        if (entry.isFile()) found.push(path.join(entry.parentPath, entry.name));
    return found;
}

// The page's figures against the built program in bridge mode (headless Chromium): boot to an interactive page
// (navigation start to the drive list answered), the task list with 200 tasks (Refresh to the rows painted), and the
// longest task on Chromium's performance timeline while progress events arrive 5 a second for 60 s.
// PAGE_BENCH_SECONDS shortens the event run.
import { launchBrowser } from '../tests/e2e/harness.mjs';
import { openProgramPage, startBridge } from '../tests/e2e/program-bridge.mjs';
import { list, median } from './page_figures.mjs';

const EVENT_SECONDS = Number(process.env.PAGE_BENCH_SECONDS || 60);

// Before the page's scripts: the time the drive list is filled, the long tasks, and the page's event handlers (so
// the run can hand them progress events at a steady rate).
function instrument() {
    window.__bench = { booted: null, longTasks: [], handlers: new Map() };
    new PerformanceObserver((entries) => {
        for (const entry of entries.getEntries()) window.__bench.longTasks.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
    const watch = new MutationObserver(() => {
        const select = document.getElementById('device-list');
        const first = select && select.options[0];
        if (first && !first.textContent.startsWith('Loading') && window.__bench.booted === null) {
            window.__bench.booted = performance.now();
            watch.disconnect();
        }
    });
    watch.observe(document, { childList: true, subtree: true });
    let shell;
    Object.defineProperty(window, 'quillmarShell', {
        configurable: true,
        get: () => shell,
        set(value) {
            const listen = value.listen;
            value.listen = (event, handler) => {
                window.__bench.handlers.set(event, handler);
                return listen(event, handler);
            };
            shell = value;
        },
    });
}

function taskRecord(index) {
    const stamp = new Date(Date.UTC(2026, 0, 1, 0, 0, index)).toISOString();
    return {
        task: {
            id: `bench-task-${String(index).padStart(3, '0')}`,
            name: `Bench scan ${index}`,
            mode: 'quick',
            sourceType: 'folder',
            source: '/srv/bench',
            status: index % 3 === 0 ? 'failed' : 'completed',
            progress: 1,
            message: `Scan Results: ${index * 10} files found (${index} deleted)`,
            createdAt: stamp,
            updatedAt: stamp,
        },
        files: [],
    };
}

const browser = await launchBrowser();
const program = await startBridge();
try {
    const boots = [];
    for (let round = 0; round < 7; round++) {
        const context = await browser.newContext();
        await context.addInitScript(instrument);
        const page = await context.newPage();
        await page.goto(program.url);
        await page.waitForFunction(() => window.__bench.booted !== null);
        boots.push(await page.evaluate(() => window.__bench.booted));
        await context.close();
    }
    console.log(`boot to an interactive page: median ${median(boots).toFixed(1)} ms (${list(boots)}); goal 500 ms`);

    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(instrument);
    const { page } = await openProgramPage(browser, program, { context });
    const scanData = { version: '2.0', export_date: new Date().toISOString(), tasks_with_files: [] };
    for (let i = 0; i < 200; i++) scanData.tasks_with_files.push(taskRecord(i));
    await page.evaluate((data) => window.quillmarShell.invoke('import_scan_info', { scanData: data }), scanData);
    await page.click('.nav[data-view="tasks"]');
    const listings = [];
    for (let round = 0; round < 11; round++) {
        listings.push(
            await page.evaluate(
                () =>
                    new Promise((resolve) => {
                        const body = document.getElementById('tasks-body');
                        body.replaceChildren();
                        const started = performance.now();
                        const watch = new MutationObserver(() => {
                            if (body.querySelectorAll('tr[data-task-id]').length < 200) return;
                            watch.disconnect();
                            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started)));
                        });
                        watch.observe(body, { childList: true });
                        document.getElementById('refresh-tasks').click();
                    })
            )
        );
    }
    console.log(`task list of 200 tasks, Refresh to rows painted: median ${median(listings).toFixed(1)} ms (${list(listings)}); goal 100 ms`);

    // A real scan to follow, then progress events for it 5 a second.
    const taskId = await page.evaluate(
        (source) =>
            window.quillmarShell.invoke('start_scan', {
                request: { name: 'bench follow', mode: 'folder', sourceType: 'folder', source, allowSystem: true },
            }),
        program.folder
    );
    await page.evaluate(() => (window.__bench.longTasks = []));
    const events = await page.evaluate(
        ({ id, seconds }) =>
            new Promise((resolve) => {
                const handler = window.__bench.handlers.get('scan-progress');
                let sent = 0;
                const total = seconds * 5;
                const timer = setInterval(() => {
                    sent += 1;
                    const progress = Math.min(0.95, sent / total);
                    handler({ event: 'scan-progress', payload: { taskId: id, progress, status: 'running', message: `Scanning ${sent}` } });
                    if (sent >= total) {
                        clearInterval(timer);
                        setTimeout(() => resolve(sent), 500);
                    }
                }, 200);
            }),
        { id: taskId, seconds: EVENT_SECONDS }
    );
    const longTasks = await page.evaluate(() => window.__bench.longTasks);
    const longest = longTasks.length ? Math.max(...longTasks) : 0;
    console.log(
        `progress panel, ${events} events over ${EVENT_SECONDS} s: ${longTasks.length} long tasks, longest ${longest.toFixed(1)} ms; goal none over 50 ms`
    );
    await context.close();
} finally {
    await browser.close();
    await program.stop();
}

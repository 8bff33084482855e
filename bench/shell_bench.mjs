// The browser bridge's figures with headless Chromium: from process start to the page's first paint, a get_platform
// round trip, and an event from the sink to the page (a pause_task call emits "task-status" before it answers, so
// call start to event arrival bounds the event's way from above). Medians over many rounds.
import { launchBrowser } from '../tests/e2e/harness.mjs';
import { startBridge } from '../tests/e2e/program-bridge.mjs';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await launchBrowser();
const paints = [];
const trips = [];
const events = [];
for (let round = 0; round < 5; round++) {
    const started = Date.now();
    const bridge = await startBridge();
    const page = await (await browser.newContext()).newPage();
    await page.goto(bridge.url);
    const figures = await page.evaluate(async (source) => {
        const paint = performance.getEntriesByType('paint');
        const firstPaint = paint.length ? performance.timeOrigin + paint[0].startTime : 0;
        const shell = window.quillmarShell;
        const trips = [];
        for (let i = 0; i < 300; i++) {
            const t = performance.now();
            await shell.invoke('get_platform');
            trips.push(performance.now() - t);
        }
        const taskId = await shell.invoke('start_scan', {
            request: { name: 'bench', mode: 'folder', sourceType: 'folder', source, allowSystem: true },
        });
        await new Promise((resolve) => setTimeout(resolve, 500));
        const lags = [];
        for (let i = 0; i < 50; i++) {
            const t = performance.now();
            const arrived = new Promise((resolve) => {
                let unlisten;
                shell.listen('task-status', () => {
                    unlisten();
                    resolve(performance.now());
                }).then((u) => (unlisten = u));
            });
            await shell.invoke(i % 2 ? 'resume_task' : 'pause_task', { taskId }).catch(() => {});
            const at = await Promise.race([arrived, new Promise((r) => setTimeout(() => r(null), 1000))]);
            if (at !== null) lags.push(at - t);
        }
        return { firstPaint, trips, lags };
    }, bridge.folder);
    paints.push(figures.firstPaint - started);
    trips.push(...figures.trips);
    events.push(...figures.lags);
    await page.context().close();
    await bridge.stop();
}
await browser.close();
console.log(`first paint from process start: median ${median(paints).toFixed(1)} ms (${paints.map((p) => p.toFixed(0)).join(', ')})`);
console.log(`get_platform round trip: median ${(median(trips) * 1000).toFixed(0)} us over ${trips.length}`);
console.log(events.length
    ? `event (pause_task start -> task-status): median ${(median(events) * 1000).toFixed(0)} us over ${events.length}`
    : 'event: no task-status arrived');

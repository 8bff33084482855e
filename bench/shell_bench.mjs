// The browser bridge's figures with headless Chromium against the built program: from process start to the page's
// first paint, and a get_platform round trip (medians over several starts). shell_bridge_bench measures the events.
import { launchBrowser } from '../tests/e2e/harness.mjs';
import { startBridge } from '../tests/e2e/program-bridge.mjs';
import { list, median } from './page_figures.mjs';

const browser = await launchBrowser();
const paints = [];
const trips = [];
for (let round = 0; round < 5; round++) {
    const started = Date.now();
    const bridge = await startBridge();
    const page = await (await browser.newContext()).newPage();
    await page.goto(bridge.url);
    // The paint entry is recorded a little after the load; reading it too early gave no figure.
    await page.waitForFunction(() => performance.getEntriesByType('paint').length > 0);
    const figures = await page.evaluate(async () => {
        const paint = performance.getEntriesByType('paint');
        const firstPaint = paint.length ? performance.timeOrigin + paint[0].startTime : 0;
        const shell = window.quillmarShell;
        const trips = [];
        for (let i = 0; i < 300; i++) {
            const t = performance.now();
            await shell.invoke('get_platform');
            trips.push(performance.now() - t);
        }
        return { firstPaint, trips };
    });
    paints.push(figures.firstPaint - started);
    trips.push(...figures.trips);
    await page.context().close();
    await bridge.stop();
}
await browser.close();
console.log(`first paint from process start: median ${median(paints).toFixed(1)} ms (${list(paints)})`);
console.log(`get_platform round trip: median ${(median(trips) * 1000).toFixed(0)} us over ${trips.length}`);

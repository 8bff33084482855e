// Page side of shell_bridge_bench: opens the bridge's address in headless Chromium, asks for a burst of events and
// reports how long each took from the sink (its payload's time) to the page's listener.
import { launchBrowser } from '../tests/e2e/harness.mjs';

const browser = await launchBrowser();
try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(process.argv[2]);
    await page.evaluate(async () => {
        const shell = window.quillmarShell;
        const lags = [];
        const done = new Promise((resolve) =>
            shell.listen('bench-event', (e) => {
                lags.push(performance.timeOrigin + performance.now() - e.payload.t);
                if (lags.length === e.payload.of) resolve();
            })
        );
        await shell.invoke('bench_emit');
        await done;
        lags.sort((a, b) => a - b);
        await shell.invoke('bench_result', {
            median: lags[Math.floor(lags.length / 2)],
            p90: lags[Math.floor(lags.length * 0.9)],
        });
    });
} finally {
    await browser.close();
}

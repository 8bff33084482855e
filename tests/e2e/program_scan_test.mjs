// The wizard and the task list following real scans to their banner, against the real program in bridge mode: D: is
// the NTFS test image.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { missingProgramOrFixtures, openProgramPage, startBridge } from './program-bridge.mjs';

const skip = missingProgramOrFixtures();
const SCAN_TIME_LIMIT = 90_000;
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

async function startScan(page, { sourceType, device, path: source, name }) {
    await page.click('.nav[data-view="scan"]');
    await page.selectOption('#scan-mode', 'quick');
    await page.selectOption('#source-type', sourceType);
    if (device) await page.selectOption('#device-list', device);
    if (source !== undefined) await page.fill('#source-path', source);
    await page.fill('#task-name', name);
    await page.click('#scan-form button[type="submit"]');
    await page.waitForSelector('main.content[data-active-view="tasks"]');
}

// Waits for the named task's row to show a final state; returns its status cell text.
async function finalStatusOf(page, name) {
    const handle = await page.waitForFunction(
        (wanted) => {
            for (const row of document.querySelectorAll('#tasks-body tr[data-task-id]')) {
                if (!row.cells[0].textContent.includes(wanted)) continue;
                const cell = row.cells[2];
                if (/status-(completed|failed|cancelled)/.test(cell.className)) return cell.textContent;
            }
            return null;
        },
        name,
        { timeout: SCAN_TIME_LIMIT, polling: 250 }
    );
    return handle.jsonValue();
}

describe('scans of the fixture images through the page', { skip }, () => {
    let browser;
    let program;
    let opened;
    before(async () => {
        browser = await launchBrowser();
        program = await startBridge({ fixtures: true });
        opened = await openProgramPage(browser, program);
    });
    after(async () => {
        await opened?.context.close();
        await browser?.close();
        await program?.stop();
    });

    test('scanning D: gives a task row that reaches Completed and a banner under the complete heading', async () => {
        const { page } = opened;
        await startScan(page, { sourceType: 'volume', device: 'D:\\', name: 'ntfs fixture' });
        assert.equal(await finalStatusOf(page, 'ntfs fixture'), 'Completed');
        await page.waitForSelector('#scan-progress.done');
        assert.match(
            await text(page, '#progress-text'),
            /^Scan complete — Scan complete: \d+ permanently deleted \(total \d+ files\)\. Select "Deleted only" in Results\.$/
        );
    });

    test('an image path that does not exist ends under the failed heading', async () => {
        const { page } = opened;
        const missing = path.join(program.root, 'no-such.img');
        await startScan(page, { sourceType: 'image', path: missing, name: 'missing image' });
        assert.equal(await finalStatusOf(page, 'missing image'), 'Failed');
        await page.waitForFunction(() => /^Failed/.test(document.querySelector('#progress-text').textContent));
    });
});

// Layout and themes: the colour sets, the pane splitters, the width breakpoint and the state classes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { suite } from './harness.mjs';

let browser;
before(async () => {
    browser = await suite();
});
after(() => browser.close());

const withPage = (options, body) => browser.withPage(options, body);

// name: [dark, light]
const THEME_VARIABLES = {
    '--bg': ['#0f1419', '#ffffff'],
    '--surface': ['#1a2332', '#f5f5f5'],
    '--border': ['#2d3a4f', '#d1d5db'],
    '--text': ['#e7ecf3', '#000000'],
    '--muted': ['#8b9cb3', '#4b5563'],
    '--accent': ['#3b82f6', '#2563eb'],
    '--accent-hover': ['#2563eb', '#1d4ed8'],
    '--success': ['#22c55e', '#22c55e'],
    '--warn': ['#f59e0b', '#f59e0b'],
    '--danger': ['#ef4444', '#ef4444'],
    '--hover-bg': ['rgba(59, 130, 246, 0.15)', 'rgba(37, 99, 235, 0.12)'],
    '--hover-bg-soft': ['rgba(59, 130, 246, 0.1)', 'rgba(37, 99, 235, 0.08)'],
    '--hover-bg-strong': ['rgba(59, 130, 246, 0.22)', 'rgba(37, 99, 235, 0.18)'],
    '--toggle-hover-bg': ['rgba(255, 255, 255, 0.06)', 'rgba(0, 0, 0, 0.06)'],
    '--deleted-label': ['#fca5a5', '#b91c1c'],
    '--deleted-mark': ['#f87171', '#dc2626'],
    '--icon-folder': ['#93c5fd', '#2563eb'],
    '--icon-code': ['#a5b4fc', '#4338ca'],
    '--menu-shadow': ['rgba(0, 0, 0, 0.3)', 'rgba(0, 0, 0, 0.12)'],
    '--dialog-shadow': ['rgba(0, 0, 0, 0.5)', 'rgba(0, 0, 0, 0.15)'],
    '--backdrop': ['rgba(0, 0, 0, 0.7)', 'rgba(0, 0, 0, 0.45)'],
    '--radius': ['10px', '10px'],
    '--font': ['"Segoe UI", system-ui, sans-serif', '"Segoe UI", system-ui, sans-serif'],
};

// Colours that are not variables switch through the same attribute: [selector, property, dark, light].
const FIXED_COLOURS = [
    ['.badge-deleted', 'background-color', 'rgba(239, 68, 68, 0.2)', 'rgb(254, 226, 226)'],
    ['.badge-deleted', 'color', 'rgb(252, 165, 165)', 'rgb(185, 28, 28)'],
    ['.badge-existing', 'background-color', 'rgba(34, 197, 94, 0.15)', 'rgb(220, 252, 231)'],
    ['.badge-existing', 'color', 'rgb(134, 239, 172)', 'rgb(22, 101, 52)'],
    ['.home-admin-tip', 'background-color', 'rgb(253, 241, 225)', 'rgb(255, 247, 232)'],
    ['.home-admin-tip', 'color', 'rgb(61, 61, 61)', 'rgb(64, 53, 42)'],
    ['body', 'background-color', 'rgb(15, 20, 25)', 'rgb(255, 255, 255)'],
];

describe('themes', () => {
    test('every themed colour follows the theme attribute', async () => {
        for (const [index, theme] of ['dark', 'light'].entries()) {
            await withPage({ storage: { 'quillmaren-theme': theme } }, async ({ page }) => {
                const values = await page.evaluate((names) => {
                    const style = getComputedStyle(document.documentElement);
                    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
                }, Object.keys(THEME_VARIABLES));
                for (const [name, expected] of Object.entries(THEME_VARIABLES)) {
                    assert.equal(values[name], expected[index], theme + ' ' + name);
                }
                for (const [selector, property, dark, light] of FIXED_COLOURS) {
                    const value = await page.$eval(selector, (element, p) => getComputedStyle(element)[p], property);
                    assert.equal(value, theme === 'dark' ? dark : light, theme + ' ' + selector + ' ' + property);
                }
            });
        }
    });
});

describe('result panes', () => {
    const width = (page, selector) => page.$eval(selector, (element) => element.getBoundingClientRect().width);

    async function drag(page, selector, toX) {
        const box = await page.locator(selector).boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.move(toX, box.y + box.height / 2, { steps: 4 });
        assert.equal(await page.$eval('body', (body) => body.classList.contains('resizing-panes')), true);
        assert.equal(await page.$eval(selector, (element) => element.classList.contains('dragging')), true);
        await page.mouse.up();
        assert.equal(await page.$eval('body', (body) => body.classList.contains('resizing-panes')), false);
    }

    test('start at 22 % and 33 %; splitters stop at the minimums and keep the other pane', async () => {
        await withPage({ viewport: { width: 1100, height: 720 } }, async ({ page }) => {
            await page.click('.nav[data-view="results"]');
            const w = await width(page, '#results-layout');
            assert.ok(Math.abs((await width(page, '#pane-tree')) - 0.22 * w) < 1);
            assert.ok(Math.abs((await width(page, '#pane-preview')) - 0.33 * w) < 1);
            const row = await page.locator('#results-layout').boundingBox();

            await drag(page, '#splitter-tree-files', row.x - 50);
            assert.ok(Math.abs((await width(page, '#pane-tree')) - 160) < 1);
            const previewBefore = await width(page, '#pane-preview');
            await drag(page, '#splitter-tree-files', row.x + row.width + 50);
            assert.ok(Math.abs((await width(page, '#pane-tree')) - (w - 520)) < 1, 'tree at w - 520');
            assert.ok(Math.abs((await width(page, '#pane-preview')) - previewBefore) < 1, 'preview kept');

            await drag(page, '#splitter-tree-files', row.x + 0.2 * w);
            const treeBefore = await width(page, '#pane-tree');
            await drag(page, '#splitter-files-preview', row.x + row.width + 50);
            assert.ok(Math.abs((await width(page, '#pane-preview')) - 220) < 1);
            assert.ok(Math.abs((await width(page, '#pane-tree')) - treeBefore) < 1, 'tree kept');
            await drag(page, '#splitter-files-preview', row.x - 50);
            assert.ok(Math.abs((await width(page, '#pane-preview')) - (w - 460)) < 1, 'preview at w - 460');
        });
    });

    test('a pane kept while the other splitter moves never falls below 12 % of the row', async () => {
        await withPage({ viewport: { width: 2000, height: 720 } }, async ({ page }) => {
            await page.click('.nav[data-view="results"]');
            const w = await width(page, '#results-layout');
            const row = await page.locator('#results-layout').boundingBox();
            await drag(page, '#splitter-tree-files', row.x - 50);
            assert.ok((await width(page, '#pane-tree')) < 0.12 * w);
            await drag(page, '#splitter-files-preview', row.x + row.width - 300);
            assert.ok(Math.abs((await width(page, '#pane-tree')) - 0.12 * w) < 1);
        });
    });
});

describe('breakpoint and state classes', () => {
    const tops = (page) =>
        page.$$eval('.results-toolbar > *', (controls) =>
            controls.map((c) => ({ id: c.id, top: Math.round(c.getBoundingClientRect().top), left: c.getBoundingClientRect().left }))
        );

    test('the results toolbar wraps with the search box last at 860 px, not at 861 px', async () => {
        for (const [viewport, wraps] of [[861, false], [860, true]]) {
            await withPage({ viewport: { width: viewport, height: 720 } }, async ({ page }) => {
                await page.click('.nav[data-view="results"]');
                const controls = await tops(page);
                const rows = new Set(controls.map((c) => c.top));
                assert.equal(rows.size > 1, wraps, String(viewport));
                const search = controls.find((c) => c.id === 'file-search');
                const lastRow = Math.max(...controls.map((c) => c.top));
                const last = controls.filter((c) => c.top === lastRow).sort((a, b) => a.left - b.left).at(-1);
                assert.equal(last.id === 'file-search', wraps, String(viewport));
                if (!wraps) assert.equal(search.top, controls[0].top);
            });
        }
    });

    test('a collapsed tree row hides its children container until the class goes', async () => {
        await withPage({}, async ({ page }) => {
            await page.click('.nav[data-view="results"]');
            await page.$eval('#dir-tree', (tree) => {
                tree.innerHTML =
                    '<div class="tree-node collapsed" id="row"><span class="label">D:</span></div>' +
                    '<div class="tree-children" id="kids"><div class="tree-node"><span class="label">Deleted</span></div></div>';
            });
            assert.equal(await page.isVisible('#kids'), false);
            await page.$eval('#row', (row) => row.classList.remove('collapsed'));
            assert.equal(await page.isVisible('#kids'), true);
        });
    });

    test('hidden wins over every other rule; a done panel is a compact banner without recovery parts', async () => {
        await withPage({}, async ({ page }) => {
            await page.$eval('#scan-progress', (panel) => {
                panel.classList.remove('hidden');
                panel.classList.add('done');
                document.getElementById('recover-controls').classList.remove('hidden');
                document.getElementById('recover-result').classList.remove('hidden');
            });
            const look = await page.evaluate(() => ({
                position: getComputedStyle(document.getElementById('scan-progress')).position,
                bar: getComputedStyle(document.querySelector('#scan-progress .progress-bar')).height,
                fill: getComputedStyle(document.getElementById('progress-fill')).backgroundColor,
                controls: getComputedStyle(document.getElementById('recover-controls')).display,
                result: getComputedStyle(document.getElementById('recover-result')).display,
            }));
            assert.deepEqual(look, { position: 'sticky', bar: '3px', fill: 'rgb(61, 154, 92)', controls: 'none', result: 'none' });
            await page.$eval('.nav[data-view="scan"]', (nav) => nav.classList.add('hidden', 'active'));
            assert.equal(await page.isVisible('.nav[data-view="scan"]'), false);
        });
    });
});

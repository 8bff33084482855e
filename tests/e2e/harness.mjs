// Browser test harness: serves ui/ from a loopback static server, launches Debian's Chromium through
// playwright-core and opens the page with the scripted fake bridge (fake-bridge.js) in place of the shell's.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, '../../ui');
const FAKE_BRIDGE_PATH = path.join(here, 'fake-bridge.js');

export const CHROMIUM_PATH = process.env.QUILLMAR_CHROMIUM || '/usr/bin/chromium';
// Playwright gives every launch a fresh temporary --user-data-dir of its own (it refuses one in the arguments).
export const CHROMIUM_ARGS = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

const CONTENT_TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
};

// The policy the shell sends with the page: only the first-paint script may run inline, identified by its hash.
export async function pagePolicy() {
    const html = await readFile(path.join(UI_DIR, 'index.html'), 'utf8');
    const inline = /<script>([\s\S]*?)<\/script>/.exec(html);
    const hash = createHash('sha256').update(inline[1], 'utf8').digest('base64');
    return (
        "default-src 'self'; script-src 'self' 'sha256-" + hash + "'; style-src 'self' 'unsafe-inline'; " +
        "img-src 'self' data:; connect-src 'self'"
    );
}

export async function startStaticServer(root = UI_DIR) {
    const policy = await pagePolicy();
    const server = createServer(async (request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '');
        const file = path.resolve(root, name || 'index.html');
        if (request.method !== 'GET' || !file.startsWith(root + path.sep)) {
            response.writeHead(404).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, {
                'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
                'Content-Security-Policy': policy,
                'Cache-Control': 'no-store',
            });
            response.end(body);
        } catch {
            response.writeHead(404).end();
        }
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address();
    return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

export function launchBrowser() {
    return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
}

// A command handler may return a value or a promise, or throw: a thrown string (or Error) becomes the rejection
// text the page receives.
export class FakeBridge {
    constructor() {
        this.handlers = new Map(Object.entries(defaultAnswers()));
        this.calls = [];
        this.waiters = [];
        this.page = null;
    }

    on(command, handler) {
        this.handlers.set(command, handler);
        return this;
    }

    async dispatch(command, args) {
        this.calls.push({ command, args });
        for (const waiter of this.waiters.filter((w) => w.command === command)) waiter.resolve();
        this.waiters = this.waiters.filter((w) => w.command !== command);
        if (!this.handlers.has(command)) return { ok: false, error: 'unknown command: ' + command };
        const handler = this.handlers.get(command);
        try {
            const value = typeof handler === 'function' ? await handler(args) : handler;
            return { ok: true, value: value === undefined ? null : value };
        } catch (error) {
            return { ok: false, error: typeof error === 'string' ? error : error.message };
        }
    }

    // Resolves once the page has sent the command (at once when it already has).
    waitFor(command) {
        if (this.calls.some((call) => call.command === command)) return Promise.resolve();
        return new Promise((resolve) => this.waiters.push({ command, resolve }));
    }

    commands() {
        return this.calls.map((call) => call.command);
    }

    argsOf(command) {
        return this.calls.filter((call) => call.command === command).map((call) => call.args);
    }

    emit(event, payload) {
        return this.page.evaluate(([name, body]) => window.__fakeBridge.emit(name, body), [event, payload]);
    }
}

FakeBridge.DEFAULT_DEVICES = [];

function defaultAnswers() {
    return {
        set_ui_locale: null,
        get_platform: 'windows',
        get_vesko_service_status: { available: true, elevated: false, started: false, message: '' },
        ensure_vesko_service_cmd: { available: true, elevated: false, started: true, message: '' },
        is_elevated: false,
        list_tasks: [],
        list_devices_enriched: FakeBridge.DEFAULT_DEVICES,
        list_devices: [],
        get_config: {},
        pause_task: null,
        resume_task: null,
        cancel_task: null,
    };
}

export const CLOCK_START = new Date('2026-05-20T10:00:00Z');

// Opens the page in a fresh context. `storage` seeds local storage before the first load only; `clock` installs
// Playwright's clock before the page loads and pauses it once boot has finished.
export async function openPage(browser, server, options = {}) {
    const {
        bridge = new FakeBridge(),
        commands = true,
        events = true,
        storage = {},
        clock = false,
        viewport = { width: 1280, height: 800 },
    } = options;
    const context = await browser.newContext({ viewport });
    const pageErrors = [];
    await context.exposeFunction('__fakeBridgeInvoke', (command, args) => bridge.dispatch(command, args));
    await context.addInitScript((seed) => {
        if (sessionStorage.getItem('__seeded')) return;
        sessionStorage.setItem('__seeded', '1');
        for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
    }, storage);
    await context.addInitScript((config) => {
        window.__fakeBridgeConfig = config;
    }, { commands, events });
    await context.addInitScript({ path: FAKE_BRIDGE_PATH });
    const page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    bridge.page = page;
    if (clock) await page.clock.install({ time: CLOCK_START });
    await page.goto(server.url + '/index.html');
    if (commands) await bridge.waitFor('is_elevated');
    await settle(page);
    if (clock) await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60_000));
    return { page, context, bridge, pageErrors };
}

// Lets the page finish the promise chains of the answers already given.
export async function settle(page) {
    for (let i = 0; i < 5; i++) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

// Page-side record of command calls, with the page's (possibly fake) clock time of each.
export function pageCalls(page, command) {
    return page.evaluate(
        (name) => window.__fakeBridge.calls.filter((call) => !name || call.command === name),
        command || null
    );
}

// One browser and one server for a test file. withPage opens a page, runs the test body on it and then checks
// that the page threw nothing and broke no rule of its content policy.
export async function suite() {
    const server = await startStaticServer();
    const browser = await launchBrowser();
    const open = (options) => openPage(browser, server, options);
    return {
        server,
        browser,
        open,
        withPage: async (options, body) => {
            const opened = await open(options);
            try {
                await body(opened);
                assert.deepEqual(opened.pageErrors, [], 'uncaught page errors');
                const violations = await opened.page.evaluate(() => window.__fakeBridge.cspViolations);
                assert.deepEqual(violations, [], 'content policy violations');
            } finally {
                await opened.context.close();
            }
        },
        close: async () => {
            await browser.close();
            await server.close();
        },
    };
}

// The real program's browser bridge against the real page: the program is started with QUILLMAR_SHELL=bridge on a
// free port, Chromium opens the address it prints, and the checks go through the page and around it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { request } from 'node:http';
import { connect } from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { UI_DIR, launchBrowser, pagePolicy } from './harness.mjs';
import { PROGRAM, startBridge } from './program-bridge.mjs';

// One raw request, so Host, Origin and Accept-Encoding can be anything: the status, headers and body text. A body
// goes with its length, as the page sends it.
function exchange(url, { method = 'GET', headers = {}, body } = {}) {
    const length = body === undefined ? {} : { 'Content-Length': Buffer.byteLength(body) };
    return new Promise((resolve, reject) => {
        const call = request(url, { method, headers: { ...length, ...headers } }, (response) => {
            let text = '';
            response.setEncoding('latin1');
            response.on('data', (chunk) => (text += chunk));
            response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: text }));
        });
        call.on('error', reject);
        if (body) call.write(body);
        call.end();
    });
}

const raw = async (url, options) => (await exchange(url, options)).status;

// An event stream on a connection of its own: its status once the headers came (responded), done and body once it ended.
function openStream(url) {
    const stream = { responded: false, done: false, body: '' };
    stream.status = new Promise((resolve, reject) => {
        stream.request = request(url, { agent: false }, (response) => {
            stream.responded = true;
            resolve(response.statusCode);
            response.setEncoding('utf8');
            response.on('data', (chunk) => (stream.body += chunk));
            response.on('end', () => (stream.done = true));
            response.on('error', () => {}); // the test's own destroy at its end
        });
        stream.request.on('error', reject);
        stream.request.end();
    });
    stream.status.catch(() => {});
    return stream;
}

// The promise's value, or a failure once the seconds have passed.
function withinSeconds(seconds, promise) {
    let timer;
    const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer within ${seconds} s`)), seconds * 1000);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The most memory the program has held so far, in bytes.
const peakMemory = (pid) => Number(/^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

// Resolves once the condition holds, looking every 50 ms; fails once the seconds have passed.
async function until(seconds, condition) {
    const deadline = Date.now() + seconds * 1000;
    while (!condition()) {
        if (Date.now() > deadline) throw new Error(`not so within ${seconds} s`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

const skip = existsSync(PROGRAM) ? false : 'the program is not built: ' + PROGRAM;

describe('browser bridge', { skip }, () => {
    let browser;
    let bridge;
    before(async () => {
        browser = await launchBrowser();
        bridge = await startBridge();
    });
    after(async () => {
        await browser?.close();
        await bridge?.stop();
    });

    test('serves the page under its token with the policy, and answers commands', async () => {
        const context = await browser.newContext();
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        const response = await page.goto(bridge.url);
        assert.equal(response.status(), 200);
        assert.equal(response.headers()['content-security-policy'], await pagePolicy());
        // Chromium accepts brotli; compressing on the loopback would cost more than it saves.
        assert.equal(response.headers()['content-encoding'], undefined);
        assert.equal(await page.title(), 'Quillmar');
        assert.equal(await page.evaluate(() => window.quillmarShell.invoke('get_platform')), 'windows');
        const refused = await page.evaluate(() => window.quillmarShell.invoke('no_such_command').catch((e) => e));
        assert.equal(refused, 'unknown command: no_such_command');
        assert.deepEqual(errors, []);
        await context.close();
    });

    test('sends task-status events once a scan starts', async () => {
        const context = await browser.newContext();
        const page = await context.newPage();
        await page.goto(bridge.url);
        const status = await page.evaluate(async (source) => {
            const first = new Promise((resolve) => window.quillmarShell.listen('task-status', (e) => resolve(e)));
            const taskId = await window.quillmarShell.invoke('start_scan', {
                request: { name: 'bridge test', mode: 'folder', sourceType: 'folder', source, allowSystem: true },
            });
            const event = await first;
            return { taskId, event };
        }, bridge.folder);
        assert.equal(status.event.event, 'task-status');
        assert.equal(typeof status.event.payload, 'object');
        assert.ok(status.taskId);
        await context.close();
    });

    test('shows file dialogs in the page and hands the typed path to the waiting command', async () => {
        const context = await browser.newContext();
        const page = await context.newPage();
        await page.goto(bridge.url);
        const picked = page.evaluate(() => window.quillmarShell.invoke('pick_folder'));
        await page.waitForSelector('.quillmar-shell-dialog input');
        await page.fill('.quillmar-shell-dialog input', bridge.folder);
        await page.click('.quillmar-shell-dialog button:has-text("OK")');
        assert.equal(await picked, bridge.folder);
        const cancelled = page.evaluate(() => window.quillmarShell.invoke('pick_folder'));
        await page.click('.quillmar-shell-dialog button:has-text("Cancel")');
        assert.equal(await cancelled, null);
        const confirmed = page.evaluate(() => window.confirm('Go on?'));
        await page.click('.quillmar-shell-dialog button:has-text("OK")');
        assert.equal(await confirmed, true);
        await context.close();
    });

    test('refuses requests without the token, from another host or another origin', async () => {
        const address = new URL(bridge.url);
        const own = `${address.hostname}:${address.port}`;
        const invoke = new URL('invoke', bridge.url).href;
        const post = (headers) =>
            raw(invoke, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json', Host: own, ...headers },
                body: JSON.stringify({ command: 'get_platform', args: null }),
            });
        assert.equal(await raw(`http://${own}/`), 403);
        assert.equal(await raw(`http://${own}/index.html`), 403);
        assert.equal(await raw(`http://${own}/${'0'.repeat(32)}/`), 403);
        assert.equal(await raw(bridge.url, { headers: { Host: 'evil.example:' + address.port } }), 403);
        assert.equal(await raw(bridge.url, { headers: { Host: 'localhost:' + address.port } }), 403);
        assert.equal(await post({ Origin: 'http://evil.example' }), 403);
        assert.equal(await post({ Origin: `http://${own}` }), 200);
        assert.equal(await post({}), 200);
        assert.equal(await post({ 'Content-Type': 'text/plain' }), 415);
        assert.equal(await post({ 'Content-Type': 'application/jsonfoo' }), 415);
        assert.equal(await post({ 'Content-Type': 'application/json; charset=utf-8' }), 200);
        assert.equal(await raw(new URL('app.js', bridge.url).href), 200);
        assert.equal(await raw(new URL('../app.js', bridge.url).href), 403);
    });

    test('sends page files and answers uncompressed to a browser that accepts compression', async () => {
        // On the loopback compressing costs more than it saves: the library's Brotli takes a quarter second for app.js.
        const accepts = { 'Accept-Encoding': 'gzip, deflate, br, zstd' };
        const script = await exchange(new URL('app.js', bridge.url).href, { headers: accepts });
        assert.equal(script.headers['content-encoding'], undefined);
        assert.equal(script.body, await readFile(path.join(UI_DIR, 'app.js'), 'latin1'));
        const answer = await exchange(new URL('invoke', bridge.url).href, {
            method: 'POST',
            headers: { ...accepts, 'Content-Type': 'application/json' },
            body: JSON.stringify({ command: 'get_platform', args: null }),
        });
        assert.equal(answer.headers['content-encoding'], undefined);
        assert.deepEqual(JSON.parse(answer.body), { ok: true, value: 'windows' });
    });

    test('keeps a few event streams only, ending the oldest, so 80 of them leave commands answered', async () => {
        const events = new URL('events', bridge.url).href;
        // The streams open a few at a time, as reloads and tabs open them: a burst of 80 at once overflows the
        // server's listen backlog of 5 on a loaded machine, and a dropped connection waits out its retries.
        const streams = [];
        for (let wave = 0; wave < 16; ++wave) {
            for (let i = 0; i < 5; ++i) streams.push(openStream(events));
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        const ended = () => streams.filter((stream) => stream.done);
        try {
            // Were streams kept without bound, the first 64 would hold every thread and the command would wait.
            // The limits are wide because the suites share the machine with the others; without the cap the command
            // never comes back while the streams stay open.
            await until(60, () => streams.filter((stream) => stream.responded).length >= 64);
            const answer = await withinSeconds(
                30,
                exchange(new URL('invoke', bridge.url).href, {
                    method: 'POST',
                    headers: { 'Content-Type': 'application/json' },
                    body: JSON.stringify({ command: 'get_platform', args: null }),
                })
            );
            assert.deepEqual(JSON.parse(answer.body), { ok: true, value: 'windows' });
            const statuses = await withinSeconds(30, Promise.all(streams.map((stream) => stream.status)));
            assert.deepEqual(new Set(statuses), new Set([200]));
            await until(60, () => ended().length >= 72);
            assert.equal(ended().length, 72);
            // A page whose stream was ended waits long before it comes back, so open pages never take turns quickly.
            for (const stream of ended()) {
                const retry = /^retry: (\d+)$/m.exec(stream.body);
                assert.ok(retry && Number(retry[1]) >= 10_000, stream.body);
            }
        } finally {
            for (const stream of streams) stream.request.destroy();
        }
    });

    test('answers the page while 300 connections without the token trickle their heads, and closes those', async () => {
        const invoke = new URL('invoke', bridge.url).href;
        const call = () =>
            exchange(invoke, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ command: 'get_platform', args: null }),
            });
        // Each sends a request line, then one header line every 2 s, and is opened again once the bridge closes it,
        // so 300 of them stand at every moment of the test.
        const tricklers = new Set();
        let stopped = false;
        let closedByBridge = 0;
        const trickle = () => {
            const socket = connect(Number(new URL(bridge.url).port), '127.0.0.1');
            let line = 0;
            let timer;
            socket.on('connect', () => {
                socket.write('GET / HTTP/1.1\r\n');
                timer = setInterval(() => socket.write(`X-Line-${line++}: trickle\r\n`), 2000);
            });
            socket.on('error', () => {});
            socket.on('close', () => {
                clearInterval(timer);
                tricklers.delete(socket);
                if (stopped) return;
                closedByBridge++;
                trickle();
            });
            tricklers.add(socket);
        };
        try {
            // A few at a time, as in the test of the streams: the listen backlog holds 5.
            for (let wave = 0; wave < 30; ++wave) {
                for (let i = 0; i < 10; ++i) trickle();
                await sleep(100);
            }
            // Were they served by the workers, they would hold all 64 for as long as they trickle, and no call
            // would be answered. The limits are wide because the suites share the machine.
            for (let round = 0; round < 3; ++round) {
                await sleep(2000);
                const answer = await withinSeconds(20, call());
                assert.deepEqual(JSON.parse(answer.body), { ok: true, value: 'windows' });
                assert.equal((await withinSeconds(20, exchange(bridge.url))).status, 200);
            }
            // A head that does not come whole within a few seconds is no request: each of them was closed.
            await until(60, () => closedByBridge >= 300);
        } finally {
            stopped = true;
            for (const socket of tricklers) socket.destroy();
        }
    });

    test('refuses a body above its limit with 413 before reading it', async () => {
        const pid = bridge.child.pid;
        const before = peakMemory(pid);
        const size = 2 ** 30;
        let sent = 0;
        // The body goes out for as long as the bridge takes it, until it has answered.
        let answered = false;
        let call;
        const answer = new Promise((resolve, reject) => {
            const headers = { 'Content-Type': 'application/json', 'Content-Length': size };
            call = request(new URL('invoke', bridge.url), { method: 'POST', agent: false, headers }, (response) => {
                answered = true;
                response.resume();
                resolve({ status: response.statusCode, sent });
            });
            call.on('error', reject);
        });
        const chunk = Buffer.alloc(1 << 20, 'x');
        const pump = () => {
            while (!answered && sent < size) {
                sent += chunk.length;
                if (!call.write(chunk)) return void call.once('drain', pump);
            }
            if (!answered) call.end();
        };
        pump();
        try {
            const { status, sent: sentBeforeAnswer } = await withinSeconds(120, answer);
            assert.equal(status, 413);
            // What the sockets' buffers took, not the body: a body read whole would have gone out whole first.
            assert.ok(sentBeforeAnswer < 64 * 2 ** 20, `${sentBeforeAnswer} bytes went out before the answer`);
            const grown = peakMemory(pid) - before;
            assert.ok(grown < 256 * 2 ** 20, `the program's peak memory grew by ${grown} bytes`);
        } finally {
            call.destroy();
        }
    });

    test('SIGTERM runs the exit steps', async () => {
        assert.ok(existsSync(bridge.workFolder), 'the scan made the work folder');
        bridge.child.kill('SIGTERM');
        const [code] = await bridge.exited;
        assert.equal(code, 0, bridge.errors());
        assert.ok(!existsSync(bridge.workFolder), 'the exit steps removed the work folder');
    });
});

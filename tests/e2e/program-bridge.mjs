// Starts the built desktop program with its browser bridge in a private world, for the shell's browser tests and
// the bridge benchmark.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PROGRAM = process.env.QUILLMAR_PROGRAM || path.resolve(here, '../../build/test/apps/quillmar/quillmar');

// Starts the program in a private world (data folder, drive table, service socket); resolves once it prints its
// page address.
export async function startBridge() {
    const root = await mkdtemp(path.join(tmpdir(), 'quillmar-bridge-'));
    const data = path.join(root, 'data');
    const folder = path.join(root, 'source');
    await mkdir(data, { recursive: true });
    await mkdir(folder, { recursive: true });
    await writeFile(path.join(folder, 'found.txt'), 'some bytes to find\n');
    const drives = path.join(root, 'drives.json');
    await writeFile(drives, JSON.stringify({ auto: false, drives: [] }));
    const child = spawn(PROGRAM, [], {
        env: {
            ...process.env,
            QUILLMAR_SHELL: 'bridge',
            QUILLMAR_BRIDGE_PORT: '0',
            XDG_DATA_HOME: data,
            QUILLMAR_DRIVES: drives,
            QUILLMAR_SERVICE_SOCKET: path.join(root, 'service.sock'),
            ASAN_OPTIONS: 'detect_leaks=0',
        },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const url = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no address printed: ' + output + errors)), 60_000);
        child.stdout.on('data', (chunk) => {
            output += chunk;
            const found = /http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\//.exec(output);
            if (found) {
                clearTimeout(timer);
                resolve(found[0]);
            }
        });
        child.on('exit', (code) => reject(new Error(`program ended (${code}) before serving: ${errors}`)));
    });
    const exited = once(child, 'exit');
    return {
        url,
        child,
        root,
        folder,
        workFolder: path.join(data, 'Quillmaren', 'work'),
        exited,
        errors: () => errors,
        async stop() {
            if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
            await exited.catch(() => {});
            await rm(root, { recursive: true, force: true });
        },
    };
}

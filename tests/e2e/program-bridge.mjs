// Starts the built desktop program with its browser bridge in a private world, for the browser tests against the
// real program and the page benchmarks: temporary XDG folders, its own service socket and a drive table of its own
// (discovery off). With `fixtures`, the table holds the test images (tests/fixtures, decompressed into the build
// tree by the fixture_images target): E: removable exFAT, F: fixed FAT32, D: NTFS and disk 1 the partitioned image;
// with `mounted: false` too, its letters have no mount folder, as an image registered by hand in drives.json.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, mkdir, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PROGRAM = process.env.QUILLMAR_PROGRAM || path.resolve(here, '../../build/test/apps/quillmar/quillmar');
// Where the C++ tests' load_fixture finds the images: QUILLMAR_FIXTURES_DIR, else the test build tree.
export const FIXTURES_DIR = process.env.QUILLMAR_FIXTURES_DIR || path.resolve(here, '../../build/test/tests/fixtures');

// A fixture's manifest (files with their paths as the volume names them, sizes, hashes, deleted marks) and image.
export function loadFixture(name) {
    const manifest = JSON.parse(readFileSync(path.join(FIXTURES_DIR, name + '.json'), 'utf8'));
    return { ...manifest, imagePath: path.join(FIXTURES_DIR, manifest.image) };
}

export const FIXTURE_IMAGES = ['exfat', 'fat32', 'ntfs', 'disk'];

// Why the fixture suites cannot run (a skip reason), or false.
export function missingProgramOrFixtures() {
    if (!existsSync(PROGRAM)) return 'the program is not built: ' + PROGRAM;
    for (const name of FIXTURE_IMAGES) {
        const image = path.join(FIXTURES_DIR, name + '.img');
        if (!existsSync(image)) return 'no test image ' + image + ' (build the fixture_images target)';
    }
    return false;
}

// The images cannot be mounted here, so each letter's mount folder is a folder of the test's own holding what the
// mounted volume would show: the fixture's existing files and folders, with their bytes as The Sleuth Kit reads them
// (tsk_recover writes no empty files, so those are made empty). The scans then tell existing files from deleted ones
// as they would on a mounted volume.
export async function fillMountFolder(name, mount) {
    const fixture = loadFixture(name);
    const extracted = mount + '.extracted';
    await mkdir(extracted);
    execFileSync('tsk_recover', ['-a', fixture.imagePath, extracted], { stdio: 'ignore' });
    const live = fixture.files.filter((file) => !file.deleted);
    const relative = (file) => file.path.split('\\').filter(Boolean).join(path.sep);
    for (const folder of live.filter((file) => file.folder))
        await mkdir(path.join(mount, relative(folder)), { recursive: true });
    for (const file of live.filter((file) => !file.folder)) {
        const target = path.join(mount, relative(file));
        await mkdir(path.dirname(target), { recursive: true });
        const source = path.join(extracted, relative(file));
        if (existsSync(source)) await rename(source, target);
        else if (file.size === 0) await writeFile(target, '');
        else throw new Error(`tsk_recover did not write ${file.path} of ${name}`);
    }
    await rm(extracted, { recursive: true, force: true });
}

// The fixture letters with their mount folders; a letter missing from `mounts` has none.
export function fixtureDriveTable(mounts) {
    const image = (name) => loadFixture(name).imagePath;
    return {
        auto: false,
        drives: [
            { letter: 'E', device: image('exfat'), mount: mounts.E, fs: 'exFAT', type: 'Removable', label: 'CARD' },
            { letter: 'F', device: image('fat32'), mount: mounts.F, fs: 'FAT32', type: 'Fixed', label: 'DATA' },
            { letter: 'D', device: image('ntfs'), mount: mounts.D, fs: 'NTFS', type: 'Fixed', label: 'WORK' },
        ],
        disks: [{ number: 1, device: image('disk'), model: 'Test disk image' }],
    };
}

// Starts the program in a private world; resolves once it prints its page address. `drives` is the drive table
// (an empty one by default); `fixtures: true` takes the fixture table, whose letters are mounted unless `mounted`
// is false.
export async function startBridge({
    fixtures = false,
    mounted = true,
    drives = { auto: false, drives: [] },
    env = {},
} = {}) {
    const root = await mkdtemp(path.join(tmpdir(), 'quillmar-bridge-'));
    const data = path.join(root, 'data');
    const folder = path.join(root, 'source');
    for (const made of [data, folder, path.join(root, 'config'), path.join(root, 'cache'), path.join(root, 'run')])
        await mkdir(made, { recursive: true, mode: 0o700 });
    await writeFile(path.join(folder, 'found.txt'), 'some bytes to find\n');
    const mounts = {};
    const fixtureOfLetter = { D: 'ntfs', E: 'exfat', F: 'fat32' };
    for (const [letter, name] of Object.entries(fixtureOfLetter)) {
        mounts[letter] = path.join(root, 'mount-' + letter);
        await mkdir(mounts[letter], { mode: 0o700 });
        if (fixtures && mounted) await fillMountFolder(name, mounts[letter]);
    }
    const table = path.join(root, 'drives.json');
    await writeFile(table, JSON.stringify(fixtures ? fixtureDriveTable(mounted ? mounts : {}) : drives));
    const child = spawn(PROGRAM, [], {
        env: {
            ...process.env,
            QUILLMAR_SHELL: 'bridge',
            QUILLMAR_BRIDGE_PORT: '0',
            XDG_DATA_HOME: data,
            XDG_CONFIG_HOME: path.join(root, 'config'),
            XDG_CACHE_HOME: path.join(root, 'cache'),
            XDG_RUNTIME_DIR: path.join(root, 'run'),
            QUILLMAR_DRIVES: table,
            QUILLMAR_SERVICE_SOCKET: path.join(root, 'service.sock'),
            ASAN_OPTIONS: 'detect_leaks=0',
            ...env,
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
        dataFolder: path.join(data, 'Quillmaren'),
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

// Opens the program's page in a fresh browser context (or the one given). `storage` seeds local storage before the
// first load only. Resolves once boot has listed the drives (the device list is filled).
export async function openProgramPage(browser, bridge, options = {}) {
    const { storage = {}, viewport = { width: 1280, height: 800 } } = options;
    const context = options.context || (await browser.newContext({ viewport }));
    await context.addInitScript((seed) => {
        if (sessionStorage.getItem('__seeded')) return;
        sessionStorage.setItem('__seeded', '1');
        for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
    }, storage);
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(bridge.url);
    await waitForBoot(page);
    return { context, page, pageErrors };
}

// Boot has run once the device list has its answer in it.
export async function waitForBoot(page) {
    await page.waitForFunction(() => {
        const list = document.querySelector('#device-list');
        return list && list.options.length > 0 && !/Loading|加载/.test(list.options[0].textContent);
    });
}

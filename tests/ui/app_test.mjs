// Unit tests of the page's pure helpers: app.js loaded into a bare node context, with no document.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');
const appSource = readFileSync(path.join(uiDir, 'app.js'), 'utf8');
const indexHtml = readFileSync(path.join(uiDir, 'index.html'), 'utf8');

function fakeStorage(entries) {
    const map = new Map(Object.entries(entries));
    return { getItem: (key) => (map.has(key) ? map.get(key) : null), setItem: (key, value) => map.set(key, value) };
}

function loadApp({ lang, storage } = {}) {
    const context = vm.createContext({ console, localStorage: storage ? fakeStorage(storage) : undefined });
    vm.runInContext(appSource, context, { filename: 'app.js' });
    if (lang) vm.runInContext('currentLang = ' + JSON.stringify(lang), context);
    return context;
}

// Values made inside the context come from another realm; compare them as plain data.
function plain(value) {
    return JSON.parse(JSON.stringify(value));
}

const app = loadApp();
const tables = plain(vm.runInContext('i18n', app));
const placeholdersOf = (text) => (text.match(/\{[0-9a-z]+\}/g) || []).sort();

describe('message tables', () => {
    test('both tables hold the same 337 keys', () => {
        const english = Object.keys(tables.en);
        assert.equal(english.length, 337);
        assert.deepEqual(Object.keys(tables.cn).sort(), english.sort());
    });

    test('every key has non-empty texts with the same placeholders, each at most once', () => {
        for (const key of Object.keys(tables.en)) {
            const en = tables.en[key];
            const cn = tables.cn[key];
            assert.ok(en && cn, key);
            assert.deepEqual(placeholdersOf(cn), placeholdersOf(en), key);
            assert.equal(new Set(placeholdersOf(en)).size, placeholdersOf(en).length, key);
        }
    });

    test('only the source hint and the administrator tip hold markup', () => {
        const withMarkup = Object.keys(tables.en).filter((key) => /[<>]/.test(tables.en[key] + tables.cn[key]));
        assert.deepEqual(
            withMarkup.filter((key) => key !== 'sourceHint' && key !== 'homeAdminTip'),
            []
        );
    });

    test('scanFailed has one text per language, the one with the placeholder', () => {
        assert.equal(tables.en.scanFailed, 'Scan failed: {0}');
        assert.match(tables.cn.scanFailed, /\{0\}/);
    });
});

describe('markup and tables', () => {
    const decode = (s) =>
        s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
    const marked = [];
    for (const match of indexHtml.matchAll(/<(\w+)([^>]*?)\sdata-i18n(-opt|-html)?="(\w+)"([^>]*)>([\s\S]*?)<\/\1>/g)) {
        marked.push({ attribute: 'data-i18n' + (match[3] || ''), key: match[4], content: match[6] });
    }
    for (const match of indexHtml.matchAll(/data-i18n-(placeholder|title)="(\w+)"[^>]*?\s\1="([^"]*)"/g)) {
        marked.push({ attribute: 'data-i18n-' + match[1], key: match[2], content: match[3] });
    }

    test('the markup names keys of the tables and carries their English texts', () => {
        const attributes = indexHtml.match(/data-i18n(-\w+)?="/g).length;
        assert.equal(marked.length, attributes, 'every marked element was read');
        for (const { attribute, key, content } of marked) {
            assert.ok(key in tables.en, attribute + ' names an unknown key ' + key);
            const shown = attribute === 'data-i18n-html' ? content.trim() : decode(content.trim());
            assert.equal(shown, tables.en[key], attribute + '="' + key + '"');
        }
    });
});

describe('t and tf', () => {
    const cases = [
        { name: 'Chinese key', lang: 'cn', call: "t('statusRunning')", want: '运行中' },
        { name: 'language without a table', lang: 'xx', call: "t('statusRunning')", want: 'Running' },
        { name: 'key in neither table', lang: 'cn', call: "t('noSuchKey')", want: 'noSuchKey' },
        { name: 'inherited property is no key', lang: 'en', call: "t('constructor')", want: 'constructor' },
        { name: 'all placeholders', lang: 'en', call: "tf('recoveringProgress', [3, 10, 30])", want: 'Recovering 3/10 (30%)' },
        { name: 'missing argument', lang: 'en', call: "tf('loadMore', [500])", want: 'Load More (showing 500 / {1})' },
        { name: 'extra argument', lang: 'en', call: "tf('okCount', [8, 9])", want: '8 succeeded' },
        { name: 'Chinese order', lang: 'cn', call: "tf('okCount', [8])", want: '成功 8' },
        { name: 'no arguments', lang: 'en', call: "tf('scanNameFormat')", want: 'Scan {0}' },
        { name: 'filled in sequence', lang: 'en', call: "tf('fatIndexed', ['{1}', 'a', 'b'])", want: 'Indexed a items ({1} native, b supplementary)' },
        { name: 'replacement patterns stay literal', lang: 'en', call: "tf('selectFolderFailed', ['$& and $1'])", want: 'Failed to select folder: $& and $1' },
    ];
    for (const row of cases) {
        test(row.name, () => assert.equal(vm.runInContext(row.call, loadApp({ lang: row.lang })), row.want));
    }

    test('an empty text in the current table falls back to English', () => {
        const context = loadApp({ lang: 'cn' });
        vm.runInContext("i18n.cn.navHome = ''", context);
        assert.equal(context.t('navHome'), 'Home');
    });
});

describe('stored settings', () => {
    const cases = [
        { name: 'nothing stored', storage: {}, lang: 'en', theme: 'light' },
        { name: 'current keys', storage: { 'quillmaren-lang': 'cn', 'quillmaren-theme': 'dark' }, lang: 'cn', theme: 'dark' },
        { name: 'older keys', storage: { 'vesko-lang': 'cn', 'vesko-theme': 'dark' }, lang: 'cn', theme: 'dark' },
        { name: 'current keys win', storage: { 'quillmaren-lang': 'en', 'vesko-lang': 'cn' }, lang: 'en', theme: 'light' },
    ];
    for (const row of cases) {
        test(row.name, () => {
            const context = loadApp({ storage: row.storage });
            assert.equal(vm.runInContext('currentLang', context), row.lang);
            assert.equal(vm.runInContext('currentTheme', context), row.theme);
        });
    }
});

describe('parseScanCompleteMessage', () => {
    const deleted = '【Deleted】Searching for permanently deleted and lost path files';
    const prepare = '【Prepare】Preparing scan';
    const done = '【Complete】';
    const live = '【Live Files】Reading accessible files';
    const carve = '【Deep Recovery】Scanning disk free space';
    const mirror = '【Read-Only Mirror】Creating full volume copy (no writes to original)';
    const cases = [
        // Empty and plain status words
        ['', ''],
        [undefined, undefined],
        ['cancelled', 'Cancelled'],
        ['paused', 'Paused'],
        ['resumed', 'Running'],
        ['paused', '已暂停', 'cn'],
        ['Paused', '已暂停', 'cn'],
        // MSG|
        ['MSG|enumeratingFiles|1200', 'Enumerating files... found 1200'],
        ['MSG|volumeScan|D:|1', 'Volume D:: filesystem + deleted scan (1/{2})...'],
        ['MSG|', 'MSG|'],
        ['MSG||7', 'MSG||7'],
        ['MSG|noSuchKey|7', 'noSuchKey'],
        ['MSG|constructor', 'constructor'],
        ['MSG|tipAdminDeleted', 'Tip: Finding deleted files uses Quillmar Service'],
        ['MSG|enumeratingFiles|1200', '正在枚举文件… 已找到 1200', 'cn'],
        [
            'MSG|scanPartial|5|fls exited with code 1 (broken image)',
            'fls exited with code 1 (broken image). The 5 files found before it stopped are listed; the rest was not read.',
        ],
        // SCAN_COMPLETE|
        [
            'SCAN_COMPLETE|recycle_and_permanent|3|7|120|0',
            'Scan complete: 3 in Recycle Bin, 7 permanently deleted (total 120 files). Select "Deleted only" in Results.',
        ],
        [
            'SCAN_COMPLETE|recycle_only|5|0|80|0',
            'Scan complete: 5 in Recycle Bin (total 80 files). No permanently deleted files found.',
        ],
        [
            'SCAN_COMPLETE|permanent_only|0|4|50|0',
            'Scan complete: 4 permanently deleted (total 50 files). Select "Deleted only" in Results.',
        ],
        [
            'SCAN_COMPLETE|carved_found|0|0|12|0',
            'Scan complete: 12 files found. Select "Deleted only" in Results to view in "Lost Files" folder.',
        ],
        [
            'SCAN_COMPLETE|no_deleted|0|0|33|0',
            'Scan complete: 33 files total, no deleted files found. Check Recycle Bin for normal Delete; permanent delete recovery uses Quillmar Service.',
        ],
        ['SCAN_COMPLETE|recycle_only|5|0|80', 'SCAN_COMPLETE|recycle_only|5|0|80'],
        ['SCAN_COMPLETE|mystery|1|2|3|0', 'SCAN_COMPLETE|mystery|1|2|3|0'],
        ['SCAN_COMPLETE|toString|1|2|3|0', 'SCAN_COMPLETE|toString|1|2|3|0'],
        // PHASE|
        ['PHASE|scanPhaseRecycle|C:|', '【Recycle Bin】Scanning Recycle Bin: C:'],
        ['PHASE|scanPhaseRecycle|C:|3 found|ignored', '【Recycle Bin】Scanning Recycle Bin: C: — 3 found'],
        ['PHASE|scanPhaseMft|D:\\', '【Deleted】Searching for permanently deleted and lost path files: D:\\'],
        ['PHASE|scanPhaseDone||', '【Complete】'],
        ['PHASE|noSuchPhase|E:|x', 'E:'],
        ['PHASE|noSuchPhase||x', 'PHASE|noSuchPhase||x'],
        ['PHASE|scanPhaseDone', 'PHASE|scanPhaseDone'],
        // Older Chinese change-log texts
        ['读取删除日志失败：拒绝访问', 'Failed to read deletion log (try running as Administrator)'],
        ['变更日志发现 12 条', 'Deleted records found in change log'],
        ['变更日志中暂无删除记录', 'No deletion records in change log yet; continuing file record scan…'],
        // Prose patterns, in table order
        ['Scan still in progress (12 files)', 'Running'],
        ['Scanning deleted files: D:\\Users · 12.5% · 40/120s', deleted + ': D:\\Users'],
        ['Scanning deleted files: D:\\Data... 1.5 GB · 3/10s', deleted + ': D:\\Data'],
        ['Scanning deleted files 12.5 / 40s', deleted],
        ['Scanning deleted files 3/10', deleted],
        ['Finishing scan of D:', deleted],
        ['Failed to read deletion log: denied', 'Failed to read deletion log (try running as Administrator)'],
        ['Deleted records found in change log: 42', 'Deleted records found in change log'],
        ['No deletion records in change log', 'No deletion records in change log yet; continuing file record scan…'],
        ['Permanently deleted files indexed: 17', deleted],
        ['Writing 120 deleted items to results', deleted],
        ['Deep recovery of E: started', carve],
        ['Deep content search in progress... (30 seconds, 12 files found)', '深度内容搜索进行中…（30 秒，已找到 12 个文件）', 'cn'],
        ['Deep content search in progress... (45 seconds)', '深度内容搜索进行中…（45 秒）', 'cn'],
        ['Deep content search in progress... (45s)', 'Deep content search in progress... (45s)'],
        ['FAT32 quick scan of F:', prepare],
        ['FAT32 scan completed: 12 files', done],
        ['exFAT deep scan of E:', prepare],
        ['exFAT scan completed', done],
        ['Running directory scan, scanning /Users', prepare],
        ['directory scan completed', done],
        ['NTFS scanning of existing files', prepare],
        ['NTFS deep scan: reading metadata', deleted],
        ['NTFS scan completed', done],
        ['Analyzing directory structure', prepare],
        ['Identifying deleted folders', deleted],
        ['Inferring file data locations', prepare],
        ['Opening disk \\\\.\\PhysicalDrive1', prepare],
        ['Preparing scan', prepare],
        ['Locating scan directory', prepare],
        ['Reading Recycle Bin of D:', '【Recycle Bin】Scanning Recycle Bin'],
        ['Enumerating files', live],
        ['Enumerating readable files', live],
        ['Writing index (500 files)', live],
        ['Deleted file index written', done],
        ['Quick rebuild of folders', deleted],
        ['Directory anchor found', deleted],
        ['Folder structure restored', deleted],
        ['Parallel workers: 4', deleted],
        ['Scope listing', deleted],
        ['Scope directory', deleted],
        ['Reading filesystem deletion records', deleted],
        ['Metadata scan complete', done],
        ['Extracting file content', live],
        ['Creating disk image', mirror],
        ['Analyzing disk partitions', prepare],
        ['Deep scan mode', carve],
        ['Saving deleted file list', deleted],
        ['Creating read-only mirror', mirror],
        ['Scanning live files', live],
        ['Deep carving', carve],
        ['Scan completed: 12 files', done],
        ['Scan Results ready', 'Scan complete'],
        ['Cannot access disk: Access denied', 'Admin privileges required'],
        ['Scan failed: disk vanished', 'Scan failed'],
        ['Database lock unavailable', 'Scan failed'],
        ['Task Cancelled by user', 'Cancelled'],
        ['Paused', 'Paused'],
        ['Building index', prepare],
        ['Scan failed: disk vanished', '扫描失败', 'cn'],
        ['Scanning deleted files', '【已删除】正在查找永久删除和丢失路径的文件', 'cn'],
        // Exact texts, whole or as the beginning
        ['Cannot access disk (please run as Administrator)', 'Admin privileges required'],
        ['Cannot recover this file: a.txt', 'Recovery failed'],
        [
            'Cannot recover this deleted file, content may have been overwritten. Please run as Administrator and try again.',
            'Recovery failed',
        ],
        ['Cannot access disk data, please run as Administrator.', 'Admin privileges required'],
        // Anything else comes back as sent
        ['invalid source: X:\\nope.img', 'invalid source: X:\\nope.img'],
    ];
    const contexts = { en: loadApp({ lang: 'en' }), cn: loadApp({ lang: 'cn' }) };
    for (const [message, want, lang = 'en'] of cases) {
        test(lang + ' ' + JSON.stringify(message), () => {
            assert.equal(contexts[lang].parseScanCompleteMessage(message), want);
        });
    }
});

describe('translateTaskName', () => {
    const cases = [
        ['Scan 2026/5/20 10:00:00', 'cn', '扫描 2026/5/20 10:00:00'],
        ['扫描 2026/5/20 10:00:00', 'en', 'Scan 2026/5/20 10:00:00'],
        ['Scan  D drive', 'cn', '扫描 D drive'],
        ['Scanner test', 'cn', 'Scanner test'],
        ['Scan', 'cn', 'Scan'],
        ['D drive recovery', 'cn', 'D drive recovery'],
        ['', 'cn', ''],
    ];
    for (const [name, lang, want] of cases) {
        test(lang + ' ' + JSON.stringify(name), () => assert.equal(loadApp({ lang }).translateTaskName(name), want));
    }
});

describe('formatting helpers', () => {
    test('formatSize', () => {
        const cases = [
            [0, '—'],
            ['', '—'],
            [undefined, '—'],
            [null, '—'],
            [512, '512 B'],
            [1023, '1023 B'],
            [1024, '1.0 KB'],
            [1536, '1.5 KB'],
            [5 * 1024 * 1024, '5.0 MB'],
            [3 * 1024 ** 3, '3.0 GB'],
            [2 * 1024 ** 5, '2048.0 TB'],
        ];
        for (const [n, want] of cases) assert.equal(app.formatSize(n), want, String(n));
    });

    test('formatScanDuration', () => {
        const cases = [
            [59, '59s'],
            [60, '1m 00s'],
            [125, '2m 05s'],
            [0, '0s'],
            [-5, '0s'],
            ['x', '0s'],
            [3600, '60m 00s'],
        ];
        for (const [seconds, want] of cases) assert.equal(app.formatScanDuration(seconds), want, String(seconds));
    });

    test('truncateMsg', () => {
        const eighty = 'x'.repeat(80);
        assert.equal(app.truncateMsg(eighty), eighty);
        assert.equal(app.truncateMsg(eighty + 'y'), eighty + '…');
        assert.equal(app.truncateMsg('abcdef', 3), 'abc…');
        assert.equal(app.truncateMsg(''), '—');
        assert.equal(app.truncateMsg(undefined), '—');
        assert.equal(app.truncateMsg('😀'.repeat(81)), '😀'.repeat(80) + '…');
    });

    test('parseFileId', () => {
        assert.equal(app.parseFileId(12), 12);
        assert.equal(app.parseFileId('12abc'), 12);
        for (const bad of ['0', 'x', 0, -3, '']) {
            assert.throws(() => app.parseFileId(bad), { message: 'Invalid file ID: ' + bad });
        }
    });

    test('escapeHtml and escapeAttr', () => {
        const text = `<img src=x onerror="a('&')">`;
        assert.equal(app.escapeHtml(text), '&lt;img src=x onerror=&quot;a(\'&amp;\')&quot;&gt;');
        assert.equal(app.escapeAttr(text), '&lt;img src=x onerror=&quot;a(&#39;&amp;&#39;)&quot;&gt;');
        assert.equal(app.escapeHtml(null), '');
    });

    test('statusLabel', () => {
        const zh = loadApp({ lang: 'cn' });
        assert.equal(zh.statusLabel('completed'), '已完成');
        assert.equal(zh.statusLabel('cancelled'), '已取消');
        assert.equal(zh.statusLabel('weird'), 'weird');
    });

    test('a completed scan with the partial text is headed as incomplete', () => {
        const partial = 'MSG|scanPartial|5|fls stopped at its time limit of 60 s';
        assert.equal(app.completionHeading('completed', partial), 'Scan incomplete');
        assert.equal(app.completionHeading('completed', 'SCAN_COMPLETE|permanent_only|0|5|5|0'), 'Scan complete');
        assert.equal(app.completionHeading('cancelled', partial), 'Scan cancelled');
        assert.equal(loadApp({ lang: 'cn' }).completionHeading('completed', partial), '扫描未完成');
    });
});

describe('source picker rules', () => {
    const removableExfat = { kind: 'volume', isRemovable: true, filesystem: 'exFAT' };
    const fixedExfat = { kind: 'volume', isRemovable: false, filesystem: 'exFAT' };
    const fixedFat = { kind: 'volume', isRemovable: false, filesystem: 'FAT32', driveType: 'Fixed' };
    const removableByType = { kind: 'volume', isRemovable: false, filesystem: 'FAT32', driveType: 'Removable' };
    const ntfs = { kind: 'volume', isRemovable: false, filesystem: 'NTFS' };

    test('raw scans for removable and exFAT volumes, folder scans for NTFS', () => {
        const cases = [
            [removableExfat, true, false],
            [fixedExfat, true, false],
            [fixedFat, false, false],
            [removableByType, true, false],
            [ntfs, false, true],
            [null, false, false],
        ];
        for (const [dev, raw, folder] of cases) {
            assert.equal(app.volumeUsesRawScan(dev), raw, JSON.stringify(dev));
            assert.equal(app.volumeUsesNtfsFolderScan(dev), folder, JSON.stringify(dev));
        }
    });

    test('volume labels in Chinese characters are left out of the name', () => {
        assert.equal(app.cleanDeviceName('E: USB (exFAT) 照片'), 'E: USB (exFAT)');
        assert.equal(app.cleanDeviceName('照片'), '照片');
        assert.equal(app.cleanDeviceName('Ｆ：　'), 'Ｆ：　');
    });
});

describe('task table refresh while polling', () => {
    const tasks = (...states) => states.map((status, i) => ({ id: 't' + i, status }));

    test('a new length, a new task or a task reaching a final state refreshes; active changes do not', () => {
        const context = loadApp();
        context.rememberTaskSnapshot(tasks('running', 'running'));
        assert.equal(context.tasksNeedTableRefresh(tasks('paused', 'running')), false);
        assert.equal(context.tasksNeedTableRefresh(tasks('running', 'completed')), true);
        assert.equal(context.tasksNeedTableRefresh(tasks('running')), true);
        assert.equal(context.tasksNeedTableRefresh([{ id: 'x', status: 'running' }, { id: 't1', status: 'running' }]), true);
        assert.equal(context.tasksNeedTableRefresh(null), false);
    });

    test('which task events may take over the panel', () => {
        const context = loadApp();
        const set = (code) => vm.runInContext(code, context);
        set('userTrackedTaskId = null; activeScanTaskId = null; activeTaskStatus = null');
        assert.equal(context.shouldTrackTask('a'), true);
        set("activeScanTaskId = 'a'; activeTaskStatus = 'running'");
        assert.equal(context.shouldTrackTask('a'), true);
        assert.equal(context.shouldTrackTask('b'), false);
        set("activeTaskStatus = 'completed'");
        assert.equal(context.shouldTrackTask('b'), true);
        set("userTrackedTaskId = 'a'");
        assert.equal(context.shouldTrackTask('b'), false);
    });
});

describe('recovery texts', () => {
    const summary = (fields) => ({ recovered: 0, failed: 0, skipped: 0, errors: [], needsElevation: false, cancelled: false, ...fields });

    test('the result line: head from the counts, then the counts that are not 0', () => {
        const cases = [
            [summary({ recovered: 3 }), 'Recovery successful · 3 succeeded'],
            [summary({ recovered: 8, failed: 2, skipped: 1 }), 'Partially recovered · 8 succeeded · 2 failed · 1 skipped'],
            [summary({ failed: 2 }), 'Recovery failed · 0 succeeded · 2 failed'],
            [summary({ skipped: 4 }), 'Recovery complete · 0 succeeded · 4 skipped'],
            [summary({ recovered: 1, cancelled: true }), 'Recovery stopped · 1 succeeded'],
            [summary({ failed: 1, needsElevation: true }), 'Recovery failed · 0 succeeded · 1 failed · Admin privileges required'],
            [{}, 'Recovery complete · 0 succeeded'],
            [null, ''],
        ];
        for (const [result, want] of cases) assert.equal(app.formatRecoverResultInline(result), want, JSON.stringify(result));
    });

    test('the hint is the first error, whole up to 72 characters, else 69 and an ellipsis', () => {
        const cases = [
            [[], ''],
            [['x'.repeat(72), 'second'], 'x'.repeat(72)],
            [['x'.repeat(73)], 'x'.repeat(69) + '…'],
            [['好'.repeat(80)], '好'.repeat(69) + '…'],
            [['😀'.repeat(73)], '😀'.repeat(69) + '…'],
        ];
        for (const [errors, want] of cases) assert.equal(app.formatRecoverResultHint({ errors }), want);
        assert.equal(app.formatRecoverResultHint(null), '');
    });

    test('progress as a whole percentage within 0 to 100', () => {
        const cases = [[0.4, 40], [0.005, 1], [0.004, 0], [1.7, 100], [-0.2, 0], ['x', 0], [undefined, 0]];
        for (const [fraction, want] of cases) assert.equal(app.recoverPercent(fraction), want, String(fraction));
    });
});

describe('scan file and preview helpers', () => {
    test('the default scan file name carries the UTC date, also just after midnight east of UTC', () => {
        assert.equal(app.scanFileDefaultName(new Date('2026-05-20T23:30:00Z')), 'vesko-scan-2026-05-20.json');
        assert.equal(app.scanFileDefaultName(new Date('2026-01-01T00:00:00Z')), 'vesko-scan-2026-01-01.json');
        assert.equal(app.scanFileDefaultName(new Date('0900-03-04T12:00:00Z')), 'vesko-scan-0900-03-04.json');
    });

    test('a scan file is an object with a tasks or tasks_with_files array', () => {
        const cases = [
            [{ tasks: [] }, true],
            [{ tasks_with_files: [{}] }, true],
            [{ tasks: {} }, false],
            [[{ tasks: [] }], false],
            [42, false],
            ['tasks', false],
            [null, false],
        ];
        for (const [data, want] of cases) assert.equal(app.isScanFileObject(data), want, JSON.stringify(data));
    });

    test('preview images: PNG data addresses from Base64 text only, whatever mime the payload names', () => {
        const cases = [
            [{ dataBase64: 'iVBORw0KGgo=', mime: 'image/svg+xml' }, 'data:image/png;base64,iVBORw0KGgo='],
            [{ dataBase64: 'QUJD' }, 'data:image/png;base64,QUJD'],
            [{ dataBase64: 'QUI=' }, 'data:image/png;base64,QUI='],
            [{ dataBase64: 'QUJ' }, null],
            [{ dataBase64: 'QU==QUJD' }, null],
            [{ dataBase64: 'QUJD" onerror="x' }, null],
            [{ dataBase64: 'QUJD\n' }, null],
            [{ dataBase64: '' }, null],
            [{}, null],
            [null, null],
        ];
        for (const [payload, want] of cases) assert.equal(app.previewImageSource(payload), want, JSON.stringify(payload));
    });
});

// Unit tests of the result tree's and the file list's pure helpers: app-tree.js and app.js loaded, in the page's
// order, into one bare node context with no document.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');

function loadPage(lang = 'en') {
    const context = vm.createContext({ console });
    for (const file of ['app-tree.js', 'app.js']) {
        vm.runInContext(readFileSync(path.join(uiDir, file), 'utf8'), context, { filename: file });
    }
    vm.runInContext('currentLang = ' + JSON.stringify(lang), context);
    return context;
}

const page = loadPage();
const plain = (value) => JSON.parse(JSON.stringify(value));
const folder = (name, extra = {}) => ({ id: 1, name, isDirectory: true, deleted: false, hasDeletedChildren: false, deletedFileCount: 0, ...extra });
const file = (name, deleted) => ({ id: 2, name, isDirectory: false, deleted, hasDeletedChildren: false, deletedFileCount: 0 });

describe('the deleted filter', () => {
    test('structural folders: virtual names in both languages and drive letters, trimmed', () => {
        const cases = [
            ['Recycle Bin', true],
            ['回收站', true],
            ['Lost Files', true],
            ['额外发现', true],
            ['D:', true],
            ['D', true],
            ['  e:  ', true],
            ['DE:', false],
            ['D:\\', false],
            ['1:', false],
            ['Scan Results', false],
            ['recycle bin', false],
            ['', false],
        ];
        for (const [name, want] of cases) assert.equal(page.isStructuralTreeDir(name), want, JSON.stringify(name));
    });

    test('levels keep what the filter shows', () => {
        const level = [
            folder('Plain'),
            folder('Gone', { deleted: true }),
            folder('Holds', { hasDeletedChildren: true }),
            folder('Counts', { deletedFileCount: 2 }),
            folder('Recycle Bin'),
            file('old.txt', true),
            file('new.txt', false),
        ];
        const names = (filter) => plain(page.filterTreeLevel(level, filter)).map((entry) => entry.name);
        assert.deepEqual(names('deleted'), ['Gone', 'Holds', 'Counts', 'Recycle Bin', 'old.txt']);
        assert.deepEqual(names('existing'), ['Plain', 'Holds', 'Counts', 'Recycle Bin', 'new.txt']);
        assert.deepEqual(names(''), level.map((entry) => entry.name));
        assert.deepEqual(plain(page.pruneTreeForDisplay(level, '')).map((entry) => entry.name), ['Plain', 'Gone', 'Holds', 'Counts', 'Recycle Bin']);
    });

    test('node entries read camelCase keys, snake_case only when the camelCase key is absent', () => {
        const entry = plain(page.toNodeEntry({ id: '7', name: 'x', is_directory: true, hasDeletedChildren: false, has_deleted_children: true, deleted_file_count: 3 }, false));
        assert.deepEqual(entry, { id: 7, name: 'x', isDirectory: true, size: 0, deleted: false, hasDeletedChildren: false, deletedFileCount: 3, children: [] });
        assert.equal(page.toNodeEntry({ id: 1, isDirectory: false }, true).isDirectory, true);
        assert.equal(page.toNodeEntry(null, false).name, '');
    });

    test('level keys and the fingerprint of the roots', () => {
        assert.equal(page.lazyCacheKey('t1', null), 't1:root');
        assert.equal(page.lazyCacheKey('t1', 0), 't1:root');
        assert.equal(page.lazyCacheKey('t1', 42), 't1:42');
        assert.equal(page.treeDirFingerprint([{ id: 12, isDirectory: true }, { id: 3, isDirectory: true }, { id: 5, isDirectory: false }]), '3,12');
        assert.equal(page.treeDirFingerprint([]), '');
    });
});

describe('folder names and icons', () => {
    test('virtual and category folders are translated and get their icons; the match is exact', () => {
        const zh = loadPage('cn');
        const cases = [
            ['Scan Results', 'Scan Results', '扫描结果', 'icon-folder'],
            ['Deleted', 'Deleted', '已删除', 'icon-deleted'],
            ['Recycle Bin', 'Recycle Bin', '回收站', 'icon-recycle'],
            ['Lost Path', 'Lost Path', '丢失路径', 'icon-lost'],
            ['Nameless Files', 'Nameless Files', '无名文件', 'icon-other'],
            ['Code', 'Code', '代码', 'icon-code'],
            ['Databases', 'Databases', '数据库', 'icon-databases'],
            ['D:', 'D:', 'D:', 'icon-drive'],
            ['d:', 'd:', 'd:', 'icon-drive'],
            ['deleted', 'deleted', 'deleted', 'icon-folder'],
            ['DE:', 'DE:', 'DE:', 'icon-folder'],
            ['toString', 'toString', 'toString', 'icon-folder'],
            ['', '', '', 'icon-folder'],
        ];
        for (const [name, en, cn, icon] of cases) {
            assert.equal(page.translateTreeNodeName(name), en, name);
            assert.equal(zh.translateTreeNodeName(name), cn, name);
            assert.equal(page.getFolderIconClass(name), icon, name);
        }
    });
});

describe('file list columns', () => {
    test('fileTypeLabel', () => {
        const cases = [
            [{ name: 'a.jpg', category: 'image' }, 'image'],
            [{ name: 'photo.jpg', category: '' }, 'JPG'],
            [{ name: 'photo.jpg', category: '  ' }, 'JPG'],
            [{ name: 'archive.tar.gz' }, 'GZ'],
            [{ name: '.bashrc' }, '—'],
            [{ name: 'trail.' }, '—'],
            [{ name: 'README' }, '—'],
        ];
        for (const [input, want] of cases) assert.equal(page.fileTypeLabel(input), want, JSON.stringify(input));
    });

    test('the properties block keeps its own type rule for leading and trailing dots', () => {
        assert.equal(page.propertiesTypeText({ name: '.bashrc' }), 'BASHRC');
        assert.equal(page.propertiesTypeText({ name: 'trail.' }), '');
        assert.equal(page.propertiesTypeText({ name: 'README' }), '—');
        assert.equal(page.propertiesTypeText({ name: 'x.png', category: 'image' }), 'image');
    });

    test('formatFileMtime: epoch seconds and milliseconds as the same local time, other texts unchanged', () => {
        const local = new Date(1716200000000).toLocaleString();
        assert.equal(page.formatFileMtime('1716200000'), local);
        assert.equal(page.formatFileMtime('1716200000000'), local);
        assert.equal(page.formatFileMtime(1716200000), local);
        for (const kept of ['20260501', '2026-05-01 10:00:00', '2026-05-01T10:00:00Z', '17162000000']) {
            assert.equal(page.formatFileMtime(kept), kept);
        }
        for (const empty of ['', null, undefined, '   ']) assert.equal(page.formatFileMtime(empty), '—');
    });

    test('mapListedFile reads the snake_case fallbacks; search hits keep five fields', () => {
        const raw = { id: 5, name: 'a', recoverable_path: 'C:\\a', modified_at: '1', mime_type: 'text/plain', mimeType: 'x/y' };
        const listed = plain(page.mapListedFile(raw));
        assert.equal(listed.recoverablePath, 'C:\\a');
        assert.equal(listed.modifiedAt, '1');
        assert.equal(listed.mimeType, 'x/y');
        assert.equal(listed.path, '');
        assert.equal(listed.inode, null);
        assert.deepEqual(Object.keys(plain(page.mapSearchHit(raw))).sort(), ['deleted', 'id', 'name', 'size']);
    });
});

describe('sorting', () => {
    const files = [
        { id: 1, name: 'b.txt', size: 10, modifiedAt: '2026-01-02', deleted: true, category: 'document' },
        { id: 2, name: 'A.txt', size: 30, modifiedAt: '', deleted: false, category: '' },
        { id: 3, name: 'c.txt', size: 10, deleted: true, category: 'archive' },
        { id: 4, name: 'a.txt', size: 20, modifiedAt: '2026-01-01', deleted: false, category: 'Image' },
    ];
    const order = (key, direction) => plain(page.sortedFiles(files, key, direction)).map((f) => f.id);

    test('each key in both directions; equal files keep their order', () => {
        assert.deepEqual(order('size', 'desc'), [2, 4, 1, 3]);
        assert.deepEqual(order('size', 'asc'), [1, 3, 4, 2]);
        assert.deepEqual(order('name', 'asc'), [2, 4, 1, 3]);
        assert.deepEqual(order('status', 'asc'), [2, 4, 1, 3]);
        assert.deepEqual(order('status', 'desc'), [1, 3, 2, 4]);
        assert.deepEqual(order('mtime', 'asc'), [2, 3, 4, 1]);
        assert.deepEqual(order('type', 'asc'), [3, 1, 4, 2]);
        assert.deepEqual(order('unknown', 'asc'), order('name', 'asc'));
    });

    test('a click on the current key reverses it; size and time start descending, the others ascending', () => {
        const cases = [
            [{ key: 'name', direction: 'asc' }, 'name', 'desc'],
            [{ key: 'name', direction: 'desc' }, 'name', 'asc'],
            [{ key: 'name', direction: 'asc' }, 'size', 'desc'],
            [{ key: 'size', direction: 'desc' }, 'size', 'asc'],
            [{ key: 'size', direction: 'asc' }, 'mtime', 'desc'],
            [{ key: 'size', direction: 'desc' }, 'type', 'asc'],
            [{ key: 'size', direction: 'desc' }, 'status', 'asc'],
        ];
        for (const [state, key, direction] of cases) {
            assert.deepEqual(plain(page.nextSortState(state, key)), { key, direction }, JSON.stringify([state, key]));
        }
    });
});

describe('tree refresh timing', () => {
    test('the delay is the floor or the rest of the minimum gap, whichever is longer', () => {
        const never = Date.now();
        const cases = [
            // priority, scanning, hasTree, ms since the last refresh, delay
            [true, true, false, never, 250],
            [true, true, false, 100, 500],
            [true, true, true, 100, 3900],
            [false, true, false, 100, 11900],
            [false, true, false, 11800, 500],
            [true, false, false, 100, 1100],
            [true, false, true, 100, 4900],
            [false, false, false, 100, 7900],
            [false, false, false, 7900, 400],
        ];
        for (const [priority, scanning, hasTree, since, want] of cases) {
            assert.equal(page.treeRefreshDelay(priority, scanning, hasTree, since), want, JSON.stringify([priority, scanning, hasTree, since]));
        }
    });
});

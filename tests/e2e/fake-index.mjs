// A small in-memory result index that answers the page's tree, listing and search commands the way the program
// does, for the browser tests of the result tree, the file list and the recovery flow.
import { settle } from './harness.mjs';

export const TASK = { id: 't1', name: 'Scan 1', mode: 'quick', status: 'completed', progress: 1, message: '' };

// nodes: [{ id, parent (0 for the top), name, dir, deleted, size, category, inode, mimeType, modifiedAt }]
export class FakeIndex {
    constructor(nodes) {
        this.nodes = nodes.map((node) => ({ parent: 0, dir: false, deleted: false, size: 0, ...node }));
        this.byId = new Map(this.nodes.map((node) => [node.id, node]));
    }

    childrenOf(parentId) {
        return this.nodes.filter((node) => node.parent === (parentId || 0));
    }

    subtreeFiles(nodeId) {
        const files = [];
        const walk = (id) => {
            for (const child of this.childrenOf(id)) {
                if (child.dir) walk(child.id);
                else files.push(child);
            }
        };
        walk(nodeId);
        return files;
    }

    deletedBelow(folderId) {
        return this.subtreeFiles(folderId).filter((file) => file.deleted).length;
    }

    treeView(node) {
        const count = node.dir ? this.deletedBelow(node.id) : 0;
        return {
            id: node.id,
            name: node.name,
            isDirectory: node.dir,
            size: node.size,
            deleted: node.deleted,
            category: node.category === undefined ? '' : node.category,
            hasDeletedChildren: count > 0,
            deletedFileCount: count,
        };
    }

    recoveredFile(node) {
        return {
            id: node.id,
            taskId: TASK.id,
            path: node.path === undefined ? '/' + node.name : node.path,
            name: node.name,
            size: node.size,
            mimeType: node.mimeType === undefined ? null : node.mimeType,
            category: node.category === undefined ? '' : node.category,
            deleted: node.deleted,
            recoverablePath: null,
            inode: node.inode === undefined ? null : node.inode,
            modifiedAt: node.modifiedAt === undefined ? null : node.modifiedAt,
        };
    }

    static passes(file, deletedFilter) {
        if (deletedFilter === 'deleted') return file.deleted;
        if (deletedFilter === 'existing') return !file.deleted;
        return true;
    }

    listFolder({ nodeId, deletedFilter, limit, offset, includeSubtree }) {
        let files;
        if (!nodeId) files = this.subtreeFiles(0);
        else if (includeSubtree) files = this.subtreeFiles(nodeId);
        else files = this.childrenOf(nodeId).filter((node) => !node.dir);
        files = files.filter((file) => FakeIndex.passes(file, deletedFilter));
        const start = offset || 0;
        return {
            files: files.slice(start, start + limit).map((file) => this.recoveredFile(file)),
            total: files.length,
            offset: start,
            limit,
        };
    }

    search({ query, category, deletedFilter, limit }) {
        const wanted = (query || '').toLowerCase();
        return this.subtreeFiles(0)
            .filter((file) => file.name.toLowerCase().includes(wanted))
            .filter((file) => !category || file.category === category)
            .filter((file) => FakeIndex.passes(file, deletedFilter))
            .slice(0, limit)
            .map((file) => this.recoveredFile(file));
    }

    // Answers the index commands on a FakeBridge; a test may still replace any of them afterwards.
    install(bridge) {
        return bridge
            .on('list_tasks', [TASK])
            .on('list_tree_child_dirs', ({ parentId }) =>
                this.childrenOf(parentId).filter((node) => node.dir).map((node) => ({ ...this.treeView(node), children: [] }))
            )
            .on('list_tree_children', ({ parentId }) => this.childrenOf(parentId).map((node) => this.treeView(node)))
            .on('list_files_in_folder_node', (args) => this.listFolder(args))
            .on('search_files', (args) => this.search(args))
            .on('fls_exfat_prime_folder', 0)
            .on('preview_file', { kind: 'text', text: 'preview' });
    }
}

// An entry of the program's drive list: a fixed volume with its letter and file system.
export const volumeEntry = (letter, filesystem) => ({
    id: 'vol_' + letter,
    name: `${letter}: Disk (${filesystem})`,
    path: letter + ':\\',
    rawPath: '\\\\.\\' + letter + ':',
    sizeBytes: 67108864,
    kind: 'volume',
    driveLetter: letter,
    filesystem,
    driveType: 'Fixed',
    isRemovable: false,
    isSystem: false,
});

// Files named prefix0..prefix(count-1) in one folder, the first `deletedCount` of them deleted.
export function manyFiles(parent, firstId, count, deletedCount, prefix = 'file') {
    const files = [];
    for (let i = 0; i < count; i++) {
        files.push({ id: firstId + i, parent, name: prefix + String(i).padStart(4, '0') + '.txt', size: 100 + i, deleted: i < deletedCount, category: 'document' });
    }
    return files;
}

// Polls the page until `predicate` (run in the page) is true; works with Playwright's clock installed.
export async function waitUntil(page, predicate, arg, what = 'condition') {
    for (let i = 0; i < 250; i++) {
        if (await page.evaluate(predicate, arg)) return;
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error('timed out waiting for ' + what);
}

// Opens the task's results the way a user does: the task list's View Results button.
export async function openResults(page, bridge, taskId = TASK.id) {
    await page.click('.nav[data-view="tasks"]');
    await page.click('#refresh-tasks');
    await settle(page);
    await page.click(`[data-open="${taskId}"]`);
    await settle(page);
}

export const rowIds = (page) => page.$$eval('#file-list .file-item', (rows) => rows.map((row) => Number(row.dataset.id)));
export const treeNames = (page) =>
    page.$$eval('#dir-tree .tree-node', (rows) => rows.map((row) => row.dataset.name || row.querySelector('.label').textContent));
export const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

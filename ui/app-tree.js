// The result tree of the results view and the folder listing of its file list. The tree is loaded one level at a
// time and each level is cached after the deleted filter has been applied; virtual folders show translated names,
// exFAT folders that a scan left empty are primed on demand, and refreshes during a scan keep the user's open
// folders, selection and scroll position. The folder listing shows one page of 500 files at a time.
//
// Loaded before app.js in the same global scope: at run time it uses app.js's utilities ($, $all, escapeHtml,
// formatSize, invoke, t, tf, getDeletedFilter, isScanRunningForTask, isResultsViewActive), its scan tracking
// (selectedTaskId) and its drive list (deviceEntries). Nothing at the top level touches the document except the two
// bindings at the end, which run only where a document exists, so node can load this file on its own to test the
// pure helpers.

// ---------------------------------------------------------------------------------------------------------------
// Constants and state

const FILE_PAGE_SIZE = 500;
const PRIME_MAX_DEPTH = 4;

// Virtual folders that the "deleted" filter always keeps, in their Chinese and English names.
const STRUCTURAL_TREE_DIR_NAMES = new Set([
    '丢失文件',
    'Lost Files',
    '已删除',
    'Deleted',
    '回收站',
    'Recycle Bin',
    '丢失路径',
    'Lost Path',
    '无名文件',
    'Nameless Files',
    '丢失',
    'Lost',
    '深度恢复',
    'Deep Recovery',
    '额外发现',
    'Extra Found Files',
]);

// The program's names of virtual and category folders: the message key they are shown under and their icon.
const TREE_FOLDER_NAMES = {
    'Scan Results': ['treeRoot', 'icon-folder'],
    Deleted: ['treeDeleted', 'icon-deleted'],
    'Recycle Bin': ['treeRecycleBin', 'icon-recycle'],
    'Lost Files': ['treeLostFiles', 'icon-lost'],
    'Deep Recovery': ['treeDeepRecovery', 'icon-folder'],
    Lost: ['treeLost', 'icon-lost'],
    'Extra Found Files': ['treeExtraFound', 'icon-folder'],
    'Lost Path': ['treeLostPath', 'icon-lost'],
    'Nameless Files': ['treeNamelessFiles', 'icon-other'],
    Images: ['catImages', 'icon-images'],
    Videos: ['catVideos', 'icon-videos'],
    Audio: ['catAudio', 'icon-audio'],
    Documents: ['catDocuments', 'icon-documents'],
    Archives: ['catArchives', 'icon-archives'],
    Code: ['catCode', 'icon-code'],
    Databases: ['catDatabases', 'icon-databases'],
    Other: ['catOther', 'icon-other'],
};

const DELETED_CATEGORY_NAMES = new Set(['Deleted', '已删除']);
const CHINESE_ROOT_NAME = '扫描结果';

// Levels of node entries by level key, filtered as they arrived. Insertion order decides which level's entry gives a
// row its deleted mark.
const lazyChildCache = new Map();
// The display roots last rendered; empty while no tree is shown.
let fileTreeCache = [];
// Tree loads are numbered; a load whose number is no longer the latest drops its result.
let fileTreeLoadGen = 0;
// The folder the file list shows (a node entry, or the All Files pseudo-folder of id 0); none after a search.
let currentFolderNode = null;
const exfatPrimeInFlight = new Set();

let treeRefreshTimer = null;
let lastTreeRefreshAt = 0;
let lastTreeRefreshIndexed = 0;

// The current listing: a folder's loaded pages or a search's hits. filesInFolder is also kept on the global object
// for app.js (setFileListing).
let filesInFolder = [];
let folderListTotal = 0;
let folderListOffset = 0;
// Folder listings and searches are numbered like the tree loads: only the latest choice may change the list.
let fileListLoadGen = 0;
// True while the latest listing is a folder page on its way; Load More is disabled meanwhile.
let folderPageLoading = false;
let fileSortState = { key: 'name', direction: 'asc' };

// ---------------------------------------------------------------------------------------------------------------
// Node entries, the deleted filter, names and icons (pure)

function hasOwnKey(record, key) {
    return record != null && Object.prototype.hasOwnProperty.call(record, key);
}

// A key's camelCase value, or its snake_case one only when the camelCase key is absent.
function readEitherKey(record, camel, snake) {
    return hasOwnKey(record, camel) ? record[camel] : record[snake];
}

function toNodeEntry(raw, foldersOnly) {
    const record = raw && typeof raw === 'object' ? raw : {};
    const size = Number(record.size);
    const deletedCount = Number(readEitherKey(record, 'deletedFileCount', 'deleted_file_count'));
    const entry = {
        id: Number(record.id),
        name: record.name == null ? '' : String(record.name),
        isDirectory: foldersOnly ? true : Boolean(readEitherKey(record, 'isDirectory', 'is_directory')),
        size: Number.isFinite(size) ? size : 0,
        deleted: Boolean(record.deleted),
        hasDeletedChildren: Boolean(readEitherKey(record, 'hasDeletedChildren', 'has_deleted_children')),
        deletedFileCount: Number.isFinite(deletedCount) ? deletedCount : 0,
        children: [],
    };
    if (record.category != null) entry.category = String(record.category);
    return entry;
}

function isStructuralTreeDir(name) {
    const trimmed = String(name == null ? '' : name).trim();
    return STRUCTURAL_TREE_DIR_NAMES.has(trimmed) || /^[A-Za-z]:?$/.test(trimmed);
}

function dirShowsDeletedContent(entry) {
    return entry.deleted || entry.hasDeletedChildren || entry.deletedFileCount > 0 || isStructuralTreeDir(entry.name);
}

// Filters one level as it arrives: folders by what they hold, files by their own state.
function filterTreeLevel(entries, filter) {
    if (filter === 'deleted') {
        return entries.filter((entry) => (entry.isDirectory ? dirShowsDeletedContent(entry) : entry.deleted));
    }
    if (filter === 'existing') return entries.filter((entry) => !entry.deleted);
    return entries;
}

function pruneTreeForDisplay(roots, filter) {
    const folders = roots.filter((entry) => entry.isDirectory);
    return filter === 'deleted' ? folders.filter(dirShowsDeletedContent) : folders;
}

function folderMayHaveSubtreeFiles(entry) {
    return Boolean(entry && (entry.hasDeletedChildren || Number(entry.deletedFileCount) > 0));
}

function lazyCacheKey(taskId, parentId) {
    return taskId + ':' + (parentId ? String(parentId) : 'root');
}

function treeDirFingerprint(entries) {
    return entries
        .filter((entry) => entry.isDirectory)
        .map((entry) => entry.id)
        .sort((a, b) => a - b)
        .join(',');
}

function translateTreeNodeName(name) {
    if (name == null || name === '') return name;
    return hasOwnKey(TREE_FOLDER_NAMES, name) ? t(TREE_FOLDER_NAMES[name][0]) : name;
}

function getFolderIconClass(name) {
    if (hasOwnKey(TREE_FOLDER_NAMES, name)) return TREE_FOLDER_NAMES[name][1];
    return /^[A-Za-z]:$/.test(String(name)) ? 'icon-drive' : 'icon-folder';
}

// ---------------------------------------------------------------------------------------------------------------
// Listed files (pure)

function mapListedFile(raw) {
    const record = raw && typeof raw === 'object' ? raw : {};
    const size = Number(record.size);
    return {
        id: record.id,
        name: record.name == null ? '' : String(record.name),
        size: Number.isFinite(size) ? size : 0,
        deleted: Boolean(record.deleted),
        category: record.category,
        path: record.path == null ? '' : String(record.path),
        inode: record.inode == null ? null : String(record.inode),
        recoverablePath: readEitherKey(record, 'recoverablePath', 'recoverable_path'),
        modifiedAt: readEitherKey(record, 'modifiedAt', 'modified_at'),
        mimeType: readEitherKey(record, 'mimeType', 'mime_type'),
    };
}

function mapSearchHit(raw) {
    const { id, name, size, deleted, category } = mapListedFile(raw);
    return { id, name, size, deleted, category };
}

// The list's type column: the category, else the upper-cased extension of a name with a dot inside it.
function fileTypeLabel(file) {
    const category = file && file.category != null ? String(file.category).trim() : '';
    if (category) return category;
    const name = file && file.name != null ? String(file.name) : '';
    const dot = name.lastIndexOf('.');
    if (dot <= 0 || dot === name.length - 1) return '—';
    return name.slice(dot + 1).toUpperCase();
}

// The list's time column: epoch seconds (10 digits) and milliseconds (13 digits) as local time, anything else as
// the program sent it.
function formatFileMtime(value) {
    if (value == null || value === '') return '—';
    const text = String(value).trim();
    if (text === '') return '—';
    let millis = null;
    if (/^\d{10}$/.test(text)) millis = Number(text) * 1000;
    else if (/^\d{13}$/.test(text)) millis = Number(text);
    if (millis === null) return text;
    const date = new Date(millis);
    return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}

function compareText(a, b) {
    return a.localeCompare(b);
}

// The ascending order of one sort key; descending reverses each comparison. Array sort is stable, so equal files
// keep their order.
function fileSortComparator(key, direction) {
    let compare;
    switch (key) {
    case 'size':
        compare = (a, b) => (Number(a.size) || 0) - (Number(b.size) || 0);
        break;
    case 'mtime':
        compare = (a, b) => compareText(String(a.modifiedAt || ''), String(b.modifiedAt || ''));
        break;
    case 'status':
        compare = (a, b) => Number(Boolean(a.deleted)) - Number(Boolean(b.deleted));
        break;
    case 'type':
        compare = (a, b) => compareText(fileTypeLabel(a).toLowerCase(), fileTypeLabel(b).toLowerCase());
        break;
    default:
        compare = (a, b) => compareText(String(a.name || '').toLowerCase(), String(b.name || '').toLowerCase());
        break;
    }
    return direction === 'desc' ? (a, b) => compare(b, a) : compare;
}

function sortedFiles(files, key, direction) {
    return files.slice().sort(fileSortComparator(key, direction));
}

function nextSortState(state, key) {
    if (state.key === key) return { key, direction: state.direction === 'asc' ? 'desc' : 'asc' };
    return { key, direction: key === 'size' || key === 'mtime' ? 'desc' : 'asc' };
}

function countDeleted(files) {
    return files.reduce((count, file) => count + (file.deleted ? 1 : 0), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Shared small helpers

function currentTreeTaskId() {
    const select = $('#result-task');
    return (select && select.value) || selectedTaskId || null;
}

function mutedParagraph(text, extraClass) {
    return '<p class="muted' + (extraClass ? ' ' + extraClass : '') + '">' + escapeHtml(text) + '</p>';
}

function emptyListingText(filter) {
    if (filter === 'deleted') return t('noDeletedFiles');
    if (filter === 'existing') return t('noExistingFiles');
    return t('noFilesInDir');
}

function findTreeRow(nodeId) {
    const id = Number(nodeId);
    if (!Number.isFinite(id)) return null;
    return document.querySelector('#dir-tree .tree-node[data-id="' + id + '"]');
}

// A row's children container: the element right after it.
function childrenContainerOf(row, create) {
    const next = row.nextElementSibling;
    if (next && next.classList.contains('tree-children')) return next;
    if (!create) return null;
    const container = document.createElement('div');
    container.className = 'tree-children';
    row.after(container);
    return container;
}

// The folder row above a row: its parent element is a children container that follows the parent row.
function parentTreeRowOf(row) {
    const container = row.parentElement;
    if (!container || !container.classList.contains('tree-children')) return null;
    const parent = container.previousElementSibling;
    return parent && parent.classList.contains('tree-node') ? parent : null;
}

function rowNodeName(row) {
    const name = row.getAttribute('data-name');
    if (name !== null) return name;
    const label = row.querySelector('.label');
    return label ? label.textContent : '';
}

// ---------------------------------------------------------------------------------------------------------------
// Levels and their cache

async function fetchTreeChildren(taskId, parentId) {
    const key = lazyCacheKey(taskId, parentId);
    if (lazyChildCache.has(key)) return lazyChildCache.get(key);
    const answer = await invoke('list_tree_children', { taskId, parentId: parentId == null ? null : parentId });
    const entries = (Array.isArray(answer) ? answer : []).map((raw) => toNodeEntry(raw, false));
    const level = filterTreeLevel(entries, getDeletedFilter());
    lazyChildCache.set(key, level);
    return level;
}

async function fetchChildDirs(taskId, parentId) {
    const key = lazyCacheKey(taskId, parentId) + ':dirs';
    if (lazyChildCache.has(key)) return lazyChildCache.get(key);
    let answer;
    try {
        answer = await invoke('list_tree_child_dirs', { taskId, parentId: parentId == null ? null : parentId });
    } catch (e) {
        console.error('[Tree] ERROR fetching child dirs:', e);
        throw e;
    }
    const entries = (Array.isArray(answer) ? answer : []).map((raw) => toNodeEntry(raw, true));
    const level = filterTreeLevel(entries, getDeletedFilter());
    lazyChildCache.set(key, level);
    return level;
}

async function fetchDisplayRoots(taskId) {
    return pruneTreeForDisplay(await fetchChildDirs(taskId, null), getDeletedFilter());
}

function clearLazyTreeCache(taskId) {
    if (!taskId) {
        lazyChildCache.clear();
        return;
    }
    const prefix = taskId + ':';
    for (const key of Array.from(lazyChildCache.keys())) {
        if (key.startsWith(prefix)) lazyChildCache.delete(key);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Priming exFAT folders

// The program lists a folder with fls through the volume of its drive letter, and only a drive's "Deleted" folder
// or one below it; an NTFS or FAT volume has nothing to add there and every other folder is refused. So only such a
// folder of a drive that the drive list gives as exFAT is primed, and the folders of other tasks send nothing.
function isExfatDriveLetter(letter) {
    const wanted = String(letter).toUpperCase();
    const entries = Array.isArray(deviceEntries) ? deviceEntries : [];
    return entries.some(
        (entry) =>
            entry.kind === 'volume' &&
            String(entry.driveLetter || '')
                .replace(/:$/, '')
                .toUpperCase() === wanted &&
            String(entry.filesystem || '')
                .toUpperCase()
                .includes('EXFAT')
    );
}

function isExfatDeletedFolder(nodeId) {
    const row = findTreeRow(nodeId);
    let inDeleted = false;
    let letter = null;
    // The topmost drive row names the volume, as the program reads the drive from the start of the tree path.
    for (let current = row; current; current = parentTreeRowOf(current)) {
        const name = rowNodeName(current);
        if (name === 'Deleted') inDeleted = true;
        const drive = /^([A-Za-z]):$/.exec(name);
        if (drive) letter = drive[1];
    }
    return inDeleted && letter !== null && isExfatDriveLetter(letter);
}

async function maybePrimeExfatFolder(taskId, node, force) {
    const nodeId = node ? Number(node.id) || 0 : 0;
    if (!taskId || nodeId <= 0 || !isExfatDeletedFolder(nodeId)) return 0;
    return primeFolder(taskId, nodeId, force);
}

async function primeFolder(taskId, nodeId, force) {
    const key = taskId + ':' + nodeId;
    if (!force && (isScanRunningForTask(taskId) || exfatPrimeInFlight.has(key))) return 0;
    exfatPrimeInFlight.add(key);
    try {
        const added = Number(await invoke('fls_exfat_prime_folder', { taskId, nodeId, relPath: null }));
        return Number.isFinite(added) ? added : 0;
    } catch (e) {
        console.warn('fls_exfat_prime_folder', e);
        return 0;
    } finally {
        exfatPrimeInFlight.delete(key);
    }
}

// Primes a folder and, breadth-first, the sub-folders that may hold files below it, one request at a time and at
// most PRIME_MAX_DEPTH levels down.
async function primeDescendantDirs(taskId, node, maxDepth = PRIME_MAX_DEPTH) {
    if (!taskId || !node || !(Number(node.id) > 0)) return 0;
    // Sub-folders lie on the same drive below the same "Deleted" folder, and most have no row drawn yet.
    if (!isExfatDeletedFolder(Number(node.id))) return 0;
    let added = 0;
    const visited = new Set();
    const queue = [{ folder: node, depth: 0 }];
    while (queue.length > 0) {
        const { folder, depth } = queue.shift();
        const id = Number(folder.id);
        if (depth > maxDepth || visited.has(id)) continue;
        visited.add(id);
        added += await primeFolder(taskId, id, depth > 0);
        let dirs = [];
        try {
            dirs = await fetchChildDirs(taskId, id);
        } catch (e) {
            dirs = [];
        }
        for (const dir of dirs) {
            if (folderMayHaveSubtreeFiles(dir)) queue.push({ folder: dir, depth: depth + 1 });
        }
    }
    return added;
}

async function fetchFolderPage(nodeId, offset = 0, { includeSubtree = false } = {}) {
    const taskId = currentTreeTaskId();
    if (!taskId) return { files: [], total: 0, offset: 0, limit: FILE_PAGE_SIZE };
    const filter = getDeletedFilter();
    const answer = await invoke('list_files_in_folder_node', {
        taskId,
        nodeId: Number(nodeId) || 0,
        deletedFilter: filter === 'deleted' || filter === 'existing' ? filter : null,
        limit: FILE_PAGE_SIZE,
        offset,
        includeSubtree: includeSubtree === true,
    });
    return answer && typeof answer === 'object' ? answer : { files: [], total: 0, offset, limit: FILE_PAGE_SIZE };
}

function isEmptyPage(page) {
    return Number(page.total) === 0 || !Array.isArray(page.files) || page.files.length === 0;
}

// A folder's first page is primed before it is fetched and, when it comes back empty, primed again forced and
// fetched once more; later pages are fetched as they are.
async function loadFolderPageWithPrime(node, offset, append) {
    const taskId = currentTreeTaskId();
    const nodeId = node ? Number(node.id) || 0 : 0;
    if (append || nodeId <= 0) return fetchFolderPage(nodeId, offset);
    await maybePrimeExfatFolder(taskId, node, false);
    const page = await fetchFolderPage(nodeId, offset);
    if (!isEmptyPage(page)) return page;
    await maybePrimeExfatFolder(taskId, node, true);
    return fetchFolderPage(nodeId, offset);
}

// ---------------------------------------------------------------------------------------------------------------
// Folder rows

// Rows that can be opened: folder rows whose toggle has not become a spacer (All Files has none).
function hasTreeToggle(row) {
    return row.querySelector(':scope > .tree-toggle:not(.tree-toggle-spacer)') !== null;
}

function setToggleState(row, open) {
    const toggle = row.querySelector(':scope > .tree-toggle:not(.tree-toggle-spacer)');
    if (!toggle) return;
    row.classList.toggle('collapsed', !open);
    toggle.textContent = open ? '▼' : '▶';
    toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
    toggle.title = t(open ? 'collapse' : 'expand');
}

function applyDeletedMarkToRow(row, entry) {
    let mark = row.querySelector(':scope > .tree-deleted-mark');
    if (!entry.hasDeletedChildren) {
        row.classList.remove('has-deleted');
        if (mark) mark.remove();
        return;
    }
    row.classList.add('has-deleted');
    if (!mark) {
        mark = document.createElement('span');
        mark.className = 'tree-deleted-mark';
        const label = row.querySelector(':scope > .label');
        if (label) label.after(mark);
        else row.append(mark);
    }
    const count = Number(entry.deletedFileCount) || 0;
    mark.textContent = t('deletedBadge') + ' ' + count;
    mark.title = tf('containsDeleted', [count]);
}

function markTreeFolderActive(nodeId) {
    if (!nodeId) return;
    const row = findTreeRow(nodeId);
    if (!row) return;
    $all('#dir-tree .tree-node.active').forEach((other) => other.classList.remove('active'));
    row.classList.add('active');
}

function renderLazyDirRow(taskId, entry, parentElement, depth) {
    const row = document.createElement('div');
    row.className = 'tree-node collapsed';
    row.setAttribute('data-id', String(entry.id));
    row.setAttribute('data-dir', '1');
    row.setAttribute('data-depth', String(depth));
    row.setAttribute('data-loaded', '0');
    row.setAttribute('data-name', entry.name);

    const toggle = document.createElement('button');
    toggle.type = 'button';
    toggle.className = 'tree-toggle';
    toggle.textContent = '▶';
    toggle.setAttribute('aria-expanded', 'false');
    toggle.title = t('expand');
    const icon = document.createElement('span');
    icon.className = 'icon ' + getFolderIconClass(entry.name);
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = translateTreeNodeName(entry.name);
    row.append(toggle, icon, label);
    if (entry.hasDeletedChildren) applyDeletedMarkToRow(row, entry);

    toggle.addEventListener('click', async (event) => {
        event.stopPropagation();
        const open = row.classList.contains('collapsed');
        setToggleState(row, open);
        if (open) await ensureLazyChildrenLoaded(taskId, row);
    });
    label.addEventListener('dblclick', (event) => {
        event.stopPropagation();
        const currentToggle = row.querySelector(':scope > .tree-toggle:not(.tree-toggle-spacer)');
        if (currentToggle) currentToggle.click();
    });
    row.addEventListener('click', () => {
        markTreeFolderActive(entry.id);
        selectFolder(entry, false);
    });

    const children = document.createElement('div');
    children.className = 'tree-children';
    parentElement.append(row, children);
    return row;
}

// Loads and renders a folder row's sub-folders. A failing fetch leaves the loading text and the row not loaded, so
// the next opening fetches again.
async function ensureLazyChildrenLoaded(taskId, row) {
    if (!taskId || !row) return;
    const id = Number(row.getAttribute('data-id'));
    const key = lazyCacheKey(taskId, id);
    if (row.getAttribute('data-loaded') === '1' && lazyChildCache.has(key)) return;
    const container = childrenContainerOf(row, true);
    container.innerHTML = mutedParagraph(t('loadingSubdirs'), 'tree-loading');
    lazyChildCache.delete(key);
    const node = { id, name: rowNodeName(row) };
    await maybePrimeExfatFolder(taskId, node, false);
    let level;
    try {
        level = await fetchTreeChildren(taskId, id);
        if (level.length === 0) {
            lazyChildCache.delete(key);
            await maybePrimeExfatFolder(taskId, node, true);
            level = await fetchTreeChildren(taskId, id);
        }
    } catch (e) {
        return;
    }
    container.innerHTML = '';
    lazyChildCache.set(key, level);
    row.setAttribute('data-loaded', '1');
    const folders = level.filter((entry) => entry.isDirectory);
    if (folders.length === 0) {
        row.classList.add('collapsed');
        const toggle = row.querySelector(':scope > .tree-toggle');
        if (toggle) {
            const spacer = document.createElement('span');
            spacer.className = 'tree-toggle tree-toggle-spacer';
            toggle.replaceWith(spacer);
        }
        return;
    }
    const depth = (Number(row.getAttribute('data-depth')) || 0) + 1;
    const fragment = document.createDocumentFragment();
    for (const folder of folders) renderLazyDirRow(taskId, folder, fragment, depth);
    container.append(fragment);
}

function renderAllFilesRow(container) {
    const row = document.createElement('div');
    row.className = 'tree-node active';
    row.setAttribute('data-dir', '1');
    row.setAttribute('data-id', '0');
    const icon = document.createElement('span');
    icon.className = 'icon icon-folder-all';
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = t('allFiles');
    row.append(icon, label);
    row.addEventListener('click', () => {
        currentFolderNode = allFilesNode();
        clearSelectedFile();
        $all('#dir-tree .tree-node.active').forEach((other) => other.classList.remove('active'));
        row.classList.add('active');
        selectAllFilesNode();
    });
    container.append(row);
}

// The first folder named "Deleted" (or its Chinese name) in a breadth-first walk from the roots, with the folders
// leading to it; each folder is visited once.
async function findDeletedCategoryPath(taskId, roots, isStale) {
    const visited = new Set();
    const queue = roots.map((root) => [root]);
    while (queue.length > 0) {
        const path = queue.shift();
        const folder = path[path.length - 1];
        if (visited.has(folder.id)) continue;
        visited.add(folder.id);
        if (DELETED_CATEGORY_NAMES.has(folder.name)) return path;
        const level = await fetchTreeChildren(taskId, folder.id);
        if (isStale()) return null;
        for (const child of level) {
            if (child.isDirectory) queue.push(path.concat([child]));
        }
    }
    return null;
}

async function revealNodePathInTree(taskId, folders, isStale) {
    for (const folder of folders) {
        const row = findTreeRow(folder.id);
        if (!row) return;
        await ensureLazyChildrenLoaded(taskId, row);
        if (isStale()) return;
        setToggleState(row, true);
    }
}

async function renderLazyTreeShell(taskId, roots, container, depth, options = {}) {
    const { preserveNav = false, selectNodeId = null } = options;
    const isStale = options.isStale || (() => false);
    container.innerHTML = '';
    const filter = getDeletedFilter();
    if (roots.length === 0) {
        const text = filter === 'deleted' || filter === 'existing' ? emptyListingText(filter) : t('noDirData');
        container.innerHTML = mutedParagraph(text);
        if (!preserveNav) {
            const list = $('#file-list');
            if (list) list.innerHTML = mutedParagraph(text);
        }
        return;
    }
    if (filter !== 'deleted') renderAllFilesRow(container);
    const fragment = document.createDocumentFragment();
    for (const root of roots) renderLazyDirRow(taskId, root, fragment, depth);
    container.append(fragment);

    if (preserveNav) {
        if (selectNodeId) markTreeFolderActive(selectNodeId);
        return;
    }
    if (filter !== 'deleted') {
        await selectAllFilesNode();
        return;
    }
    const path = await findDeletedCategoryPath(taskId, roots, isStale);
    if (isStale()) return;
    if (!path) {
        await selectAllFilesNode();
        return;
    }
    await revealNodePathInTree(taskId, path.slice(0, -1), isStale);
    if (isStale()) return;
    const target = path[path.length - 1];
    markTreeFolderActive(target.id);
    await selectFolder(target, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Loading, refreshing and the tree's state

function captureTreeUiState() {
    const tree = $('#dir-tree');
    const active = tree ? tree.querySelector('.tree-node.active') : null;
    let activeId = active ? Number(active.getAttribute('data-id')) : null;
    if (activeId === null && currentFolderNode) activeId = Number(currentFolderNode.id);
    const openIds = tree
        ? Array.from(tree.querySelectorAll('.tree-node[data-id]'))
            .filter((row) => row.getAttribute('data-id') !== '0' && !row.classList.contains('collapsed'))
            .map((row) => Number(row.getAttribute('data-id')))
        : [];
    return { activeId, openIds, scrollTop: tree ? tree.scrollTop : 0 };
}

async function expandLazyPathToNode(taskId, nodeId) {
    const row = findTreeRow(nodeId);
    if (!row) return;
    await ensureLazyChildrenLoaded(taskId, row);
    setToggleState(row, true);
}

async function restoreTreeUiState(taskId, state, isStale = () => false) {
    if (!state) return;
    for (const id of state.openIds) {
        const row = findTreeRow(id);
        if (!row) continue;
        await ensureLazyChildrenLoaded(taskId, row);
        if (isStale()) return;
        setToggleState(row, true);
    }
    if (state.activeId) {
        await expandLazyPathToNode(taskId, state.activeId);
        if (isStale()) return;
        markTreeFolderActive(state.activeId);
    }
    const tree = $('#dir-tree');
    if (tree && state.scrollTop > 0) tree.scrollTop = state.scrollTop;
}

async function refreshLazyTree({ soft = false, preserveUi = false } = {}) {
    const loadGen = ++fileTreeLoadGen;
    const isStale = () => loadGen !== fileTreeLoadGen;
    const tree = $('#dir-tree');
    const taskId = currentTreeTaskId();
    if (!tree) return;
    if (!taskId) {
        tree.innerHTML = mutedParagraph(t('selectTaskPrompt'));
        const list = $('#file-list');
        if (list) list.innerHTML = '';
        return;
    }
    const gentle = soft || preserveUi || isScanRunningForTask(taskId);
    const state = gentle ? captureTreeUiState() : null;
    const oldFingerprint = treeDirFingerprint(fileTreeCache);
    if (!gentle) {
        fileTreeCache = [];
        tree.innerHTML = mutedParagraph(t('loadingTree'));
    }
    try {
        clearLazyTreeCache(taskId);
        const roots = await fetchDisplayRoots(taskId);
        if (isStale()) return;
        if (gentle && oldFingerprint !== '' && oldFingerprint === treeDirFingerprint(roots)) {
            patchVisibleTreeDeletedMarks();
            await restoreTreeUiState(taskId, state, isStale);
            if (isStale()) return;
            if (preserveUi && currentFolderNode) await selectFolder(currentFolderNode, false);
            return;
        }
        fileTreeCache = roots;
        await renderLazyTreeShell(taskId, roots, tree, 0, {
            preserveNav: gentle,
            selectNodeId: state ? state.activeId : null,
            isStale,
        });
        if (isStale()) return;
        if (gentle) await restoreTreeUiState(taskId, state, isStale);
        if (isStale()) return;
        if (preserveUi && currentFolderNode) await selectFolder(currentFolderNode, false);
    } catch (e) {
        if (isStale()) return;
        if (!gentle) tree.innerHTML = mutedParagraph(errorText(e));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Tree events

async function patchTreeLayer(taskId, nodeId) {
    if (!nodeId) return;
    const key = lazyCacheKey(taskId, nodeId);
    lazyChildCache.delete(key);
    lazyChildCache.delete(key + ':dirs');
    const row = findTreeRow(nodeId);
    if (!row) return;
    row.setAttribute('data-loaded', '0');
    if (row.classList.contains('collapsed')) {
        patchVisibleTreeDeletedMarks();
        return;
    }
    const container = childrenContainerOf(row, true);
    container.innerHTML = '';
    await ensureLazyChildrenLoaded(taskId, row);
    patchVisibleTreeDeletedMarks();
}

// For every node id, the first entry with that id (and, when given, passing `accept`) among the shown task's cached
// levels, in the cache's order. Levels of other tasks are left out: node ids are numbered per task.
function cachedEntriesById(accept = () => true) {
    const taskId = currentTreeTaskId();
    const prefix = taskId ? taskId + ':' : null;
    const byId = new Map();
    for (const [key, level] of lazyChildCache) {
        if (prefix && !key.startsWith(prefix)) continue;
        for (const entry of level) {
            if (!byId.has(entry.id) && accept(entry)) byId.set(entry.id, entry);
        }
    }
    return byId;
}

function patchVisibleTreeDeletedMarks() {
    const byId = cachedEntriesById();
    $all('#dir-tree .tree-node[data-id]').forEach((row) => {
        const entry = byId.get(Number(row.getAttribute('data-id')));
        if (entry) applyDeletedMarkToRow(row, entry);
    });
}

function cancelPendingTreeRefresh() {
    if (treeRefreshTimer !== null) clearTimeout(treeRefreshTimer);
    treeRefreshTimer = null;
}

function resetScanTreeRefreshState() {
    lastTreeRefreshAt = 0;
    lastTreeRefreshIndexed = 0;
}

const TREE_REFRESH_GAP_MS = {
    scanning: { priorityTree: 4000, priorityNoTree: 600, plain: 12000 },
    idle: { priorityTree: 5000, priorityNoTree: 1200, plain: 8000 },
};

function treeRefreshDelay(priority, scanning, hasTree, sinceLastMs) {
    const floor = priority ? 250 : scanning ? 500 : 400;
    const gaps = scanning ? TREE_REFRESH_GAP_MS.scanning : TREE_REFRESH_GAP_MS.idle;
    const gap = priority ? (hasTree ? gaps.priorityTree : gaps.priorityNoTree) : gaps.plain;
    return Math.max(floor, gap - sinceLastMs);
}

function fireScheduledTreeRefresh(taskId, hadTree) {
    treeRefreshTimer = null;
    lastTreeRefreshAt = Date.now();
    if (taskId !== currentTreeTaskId() || !isResultsViewActive()) return;
    if (hadTree || isScanRunningForTask(taskId)) refreshLazyTree({ soft: true, preserveUi: true });
    else refreshLazyTree();
}

function scheduleTreeRefresh(taskId, priority, indexed, { incrementalOnly = false } = {}) {
    if (!isResultsViewActive() || !taskId || taskId !== currentTreeTaskId()) return;
    const scanning = isScanRunningForTask(taskId);
    const hasTree = fileTreeCache.length > 0;
    if (incrementalOnly && hasTree) {
        cancelPendingTreeRefresh();
        treeRefreshTimer = setTimeout(() => fireScheduledTreeRefresh(taskId, true), priority ? 120 : 350);
        return;
    }
    if (scanning && Number.isFinite(indexed)) {
        const threshold = priority ? 12 : 40;
        if (lastTreeRefreshAt > 0 && indexed - lastTreeRefreshIndexed < threshold) return;
        lastTreeRefreshIndexed = indexed;
    }
    cancelPendingTreeRefresh();
    const delay = treeRefreshDelay(Boolean(priority), scanning, hasTree, Date.now() - lastTreeRefreshAt);
    treeRefreshTimer = setTimeout(() => fireScheduledTreeRefresh(taskId, hasTree), delay);
}

// ---------------------------------------------------------------------------------------------------------------
// Breadcrumb, toolbar and language

function buildFolderBreadcrumb(node) {
    if (!node || !Number(node.id)) return '';
    const id = Number(node.id);
    const row =
        document.querySelector('#dir-tree .tree-node.active[data-id="' + id + '"]') ||
        document.querySelector('#dir-tree .tree-node.active') ||
        findTreeRow(id);
    const allFilesText = t('allFiles');
    const names = [];
    for (let current = row; current; current = parentTreeRowOf(current)) {
        const name = rowNodeName(current);
        if (name !== CHINESE_ROOT_NAME && name !== allFilesText) names.unshift(name);
    }
    if (names.length > 0) return names.join(' > ');
    return node.name !== allFilesText ? String(node.name == null ? '' : node.name) : '';
}

// A row whose level was loaded and drawn below it; a refresh may have dropped the level from the cache since.
function showsItsLevel(row) {
    const container = childrenContainerOf(row, false);
    return row.getAttribute('data-loaded') === '1' && container !== null && container.childElementCount > 0;
}

// Expand All opens every row shown and loads the levels of those never opened, one after another, so that no
// folder is shown open onto an empty container; the rows a loaded level adds come closed.
async function setAllTreeExpanded(expanded) {
    const rows = $all('#dir-tree .tree-node').filter(hasTreeToggle);
    rows.forEach((row) => setToggleState(row, expanded));
    const taskId = currentTreeTaskId();
    if (!expanded || !taskId) return;
    for (const row of rows) {
        if (row.isConnected && hasTreeToggle(row) && !showsItsLevel(row)) await ensureLazyChildrenLoaded(taskId, row);
    }
}

// Runs while app.js is still loading, so it reaches the document directly.
function initTreeToolbar() {
    const expandAll = document.getElementById('tree-expand-all');
    const collapseAll = document.getElementById('tree-collapse-all');
    if (expandAll && expandAll.getAttribute('data-bound') !== '1') {
        expandAll.setAttribute('data-bound', '1');
        expandAll.addEventListener('click', () => setAllTreeExpanded(true));
    }
    if (collapseAll && collapseAll.getAttribute('data-bound') !== '1') {
        collapseAll.setAttribute('data-bound', '1');
        collapseAll.addEventListener('click', () => setAllTreeExpanded(false));
    }
}

function refreshVisibleTreeLabels() {
    const byId = cachedEntriesById((entry) => entry.hasDeletedChildren);
    $all('#dir-tree .tree-node').forEach((row) => {
        const label = row.querySelector(':scope > .label');
        if (row.getAttribute('data-id') === '0') {
            if (label) label.textContent = t('allFiles');
            return;
        }
        if (label) label.textContent = translateTreeNodeName(rowNodeName(row));
        const toggle = row.querySelector(':scope > .tree-toggle:not(.tree-toggle-spacer)');
        if (toggle) toggle.title = t(row.classList.contains('collapsed') ? 'expand' : 'collapse');
        const entry = byId.get(Number(row.getAttribute('data-id')));
        if (entry) applyDeletedMarkToRow(row, entry);
    });
    if (currentFolderNode && Number(currentFolderNode.id) === 0) currentFolderNode.name = t('allFiles');
}

// ---------------------------------------------------------------------------------------------------------------
// The folder listing

function allFilesNode() {
    return { id: 0, name: t('allFiles'), isDirectory: true, deletedFileCount: 0, children: [] };
}

function getCheckedFileIds() {
    if (!(globalThis.checkedFileIds instanceof Set)) globalThis.checkedFileIds = new Set();
    return globalThis.checkedFileIds;
}

function syncFileCheckState(row, checked) {
    const id = row.getAttribute('data-id');
    const ids = getCheckedFileIds();
    if (checked) ids.add(id);
    else ids.delete(id);
    row.classList.toggle('checked', checked);
    const box = row.querySelector('.file-check');
    if (box) box.checked = checked;
}

function setFileListing(files, total) {
    filesInFolder = files;
    folderListTotal = total;
    folderListOffset = files.length;
    globalThis.filesInFolder = filesInFolder;
}

// Starts a listing (a folder page or a search): it becomes the latest, and what earlier ones answer is dropped.
function beginFileListing(isFolderPage) {
    fileListLoadGen += 1;
    folderPageLoading = isFolderPage;
    setLoadMoreBusy(isFolderPage);
    return fileListLoadGen;
}

function isLatestFileListing(listingGen) {
    return listingGen === fileListLoadGen;
}

function endFileListing() {
    folderPageLoading = false;
}

// Forgets the listing of the task shown before: a task switch must not leave its folder or files behind.
function resetFileListing() {
    beginFileListing(false);
    currentFolderNode = null;
    setFileListing([], 0);
    cancelPendingTreeRefresh();
}

function setLoadMoreBusy(busy) {
    const button = $('#file-list-load-more');
    if (button) button.disabled = busy;
}

function loadMoreCurrentFolder() {
    if (currentFolderNode && !folderPageLoading) selectFolder(currentFolderNode, true);
}

function fileRowHtml(file, checkedIds) {
    const id = file.id == null ? '' : String(file.id);
    const deleted = Boolean(file.deleted);
    const checked = checkedIds.has(id);
    const typeText = fileTypeLabel(file);
    const mtime = file.modifiedAt == null ? '' : String(file.modifiedAt);
    const size = Number(file.size) || 0;
    const inode =
        deleted && file.inode != null && file.inode !== ''
            ? ' <span class="file-inode">' + escapeHtml(file.inode) + '</span>'
            : '';
    const badge = deleted
        ? '<span class="badge badge-deleted">' + escapeHtml(t('deletedBadge')) + '</span>'
        : '<span class="badge badge-existing">' + escapeHtml(t('existingBadge')) + '</span>';
    return (
        '<div class="file-item ' + (deleted ? 'file-deleted' : 'file-existing') + (checked ? ' checked' : '') +
        '" data-id="' + escapeAttr(id) + '" data-deleted="' + (deleted ? '1' : '0') + '" data-name="' +
        escapeAttr(file.name) + '" data-size="' + size + '" data-mtime="' + escapeAttr(mtime) + '" data-type="' +
        escapeAttr(typeText) + '" data-status="' + (deleted ? 'deleted' : 'existing') + '">' +
        '<span class="col-check"><input type="checkbox" class="file-check" aria-label="Select"' +
        (checked ? ' checked' : '') + '></span>' +
        '<span class="col-name" title="' + escapeAttr(file.name) + '">' + escapeHtml(file.name) + inode + '</span>' +
        '<span class="col-type">' + escapeHtml(typeText) + '</span>' +
        '<span class="col-size">' + escapeHtml(formatSize(size)) + '</span>' +
        '<span class="col-mtime">' + escapeHtml(formatFileMtime(file.modifiedAt)) + '</span>' +
        '<span class="col-status">' + badge + '</span>' +
        '</div>'
    );
}

let fileListMoreAction = null;

function renderFileList(files, { total = files.length, hasMore = false, onLoadMore = null } = {}) {
    const list = $('#file-list');
    if (!list) return;
    bindFileListEvents(list);
    fileListMoreAction = null;
    if (files.length === 0) {
        const scanning = isScanRunningForTask($('#result-task') ? $('#result-task').value : null);
        list.innerHTML = mutedParagraph(emptyListingText(getDeletedFilter()) + (scanning ? t('scanningRefresh') : ''));
        return;
    }
    const checkedIds = getCheckedFileIds();
    let html = files.map((file) => fileRowHtml(file, checkedIds)).join('');
    if (hasMore && typeof onLoadMore === 'function') {
        fileListMoreAction = onLoadMore;
        html +=
            '<div class="file-list-more"><button type="button" id="file-list-load-more" class="btn secondary btn-sm"' +
            (folderPageLoading ? ' disabled' : '') + '>' + escapeHtml(tf('loadMore', [files.length, total])) +
            '</button></div>';
    }
    list.innerHTML = html;
}

// One set of handlers on the list serves every rendering of its rows.
function bindFileListEvents(list) {
    if (list.getAttribute('data-bound') === '1') return;
    list.setAttribute('data-bound', '1');
    list.addEventListener('click', (event) => {
        const target = event.target;
        if (target.closest('.file-check')) return;
        if (target.closest('#file-list-load-more')) {
            if (fileListMoreAction && !folderPageLoading) fileListMoreAction();
            return;
        }
        const row = target.closest('.file-item');
        if (row) onFileRowClick(row);
    });
    list.addEventListener('change', (event) => {
        const box = event.target.closest('.file-check');
        const row = box ? box.closest('.file-item') : null;
        if (!row) return;
        syncFileCheckState(row, box.checked);
        syncRecoverBarForListing();
    });
    list.addEventListener('contextmenu', (event) => {
        if (event.target.closest('.file-item.file-deleted')) event.preventDefault();
    });
}

function onFileRowClick(row) {
    $all('#file-list .file-item.selected').forEach((other) => other.classList.remove('selected'));
    row.classList.add('selected');
    const taskId = currentTreeTaskId();
    if (!taskId) {
        window.alert(t('selectTaskFirst'));
        return;
    }
    Promise.resolve(selectFile(row.getAttribute('data-id'), taskId)).catch((e) => console.warn('selectFile', e));
}

function updateFileCountLabel(shown, deletedInScope) {
    const label = $('#file-count');
    if (!label) return;
    let text = ' · ' + shown + ' ' + t('items');
    if (deletedInScope > 0 && getDeletedFilter() !== 'existing') {
        text += t('comma') + ' ' + deletedInScope + ' ' + t('deletedBadge');
    }
    label.textContent = text;
}

function folderLocationText(node) {
    const crumb = buildFolderBreadcrumb(node);
    if (crumb) return crumb;
    const isAllFiles = Number(node.id) === 0 || node.name === t('allFiles');
    return isAllFiles ? t('currentAll') : t('currentDir') + ' ' + translateTreeNodeName(node.name);
}

function folderCountText(shown, total) {
    if (total > shown) return '（' + t('showing') + ' ' + shown + ' / ' + total + ' ' + t('items') + '）';
    return '（' + shown + ' ' + t('items') + '）';
}

function updateFolderBreadcrumb(node) {
    const breadcrumb = $('#tree-breadcrumb');
    if (breadcrumb) breadcrumb.textContent = folderLocationText(node) + folderCountText(filesInFolder.length, folderListTotal);
}

function renderCurrentListing() {
    const hasMore = Boolean(currentFolderNode) && folderListOffset < folderListTotal;
    renderFileList(filesInFolder, {
        total: folderListTotal,
        hasMore,
        onLoadMore: hasMore ? loadMoreCurrentFolder : null,
    });
}

async function selectFolder(node, append = false) {
    if (!node) return;
    if (append && folderPageLoading) return;
    cancelPendingTreeRefresh();
    currentFolderNode = node;
    if (!append) markTreeFolderActive(node.id);
    clearSelectedFile();
    const listingGen = beginFileListing(true);
    if (!append) setFileListing([], 0);
    let page = null;
    try {
        page = await loadFolderPageWithPrime(node, append ? folderListOffset : 0, append);
    } catch (e) {
        if (!isLatestFileListing(listingGen)) return;
        endFileListing();
        if (!append) {
            setFileListing([], 0);
            const list = $('#file-list');
            if (list) list.innerHTML = mutedParagraph(errorText(e));
            return;
        }
    }
    if (!isLatestFileListing(listingGen)) return;
    endFileListing();
    if (page) {
        const files = (Array.isArray(page.files) ? page.files : []).map(mapListedFile);
        const listing = append ? filesInFolder.concat(files) : files;
        if (!append) getCheckedFileIds().clear();
        const total = page.total == null || !Number.isFinite(Number(page.total)) ? listing.length : Number(page.total);
        setFileListing(listing, total);
    }
    renderCurrentListing();
    updateFolderBreadcrumb(node);
    updateFileCountLabel(filesInFolder.length, countDeleted(filesInFolder));
    syncRecoverBarForFolder(filesInFolder.length, Number(node.deletedFileCount) || 0);
}

function selectAllFilesNode() {
    return selectFolder(allFilesNode(), false);
}

function refreshFolderList() {
    if (!currentTreeTaskId() || !isResultsViewActive()) return undefined;
    return currentFolderNode ? selectFolder(currentFolderNode, false) : selectAllFilesNode();
}

function sortFilesInFolder(key, direction) {
    if (filesInFolder.length === 0) return;
    setFileListing(sortedFiles(filesInFolder, key, direction), folderListTotal);
    renderCurrentListing();
}

// Runs while app.js is still loading, so it reaches the document directly.
function initFileListSortHeader() {
    const header = document.getElementById('file-list-header');
    if (!header || header.getAttribute('data-bound') === '1') return;
    header.setAttribute('data-bound', '1');
    header.querySelectorAll('.sort-btn[data-sort]').forEach((button) => {
        button.addEventListener('click', () => {
            fileSortState = nextSortState(fileSortState, button.getAttribute('data-sort'));
            header.querySelectorAll('.sort-btn').forEach((other) => other.classList.toggle('active', other === button));
            sortFilesInFolder(fileSortState.key, fileSortState.direction);
        });
    });
}

// The list's share of a language switch: badges, the count label and, for a folder, its breadcrumb and Load More
// button, all from what is loaded; nothing is listed again.
function refreshVisibleFileBadges() {
    $all('#file-list .file-item').forEach((row) => {
        const badge = row.querySelector('.col-status .badge');
        if (!badge) return;
        const deleted = row.getAttribute('data-deleted') === '1';
        badge.className = 'badge ' + (deleted ? 'badge-deleted' : 'badge-existing');
        badge.textContent = t(deleted ? 'deletedBadge' : 'existingBadge');
    });
    if (filesInFolder.length > 0) updateFileCountLabel(filesInFolder.length, countDeleted(filesInFolder));
    if (currentFolderNode) {
        updateFolderBreadcrumb(currentFolderNode);
        const button = $('#file-list-load-more');
        if (button) button.textContent = tf('loadMore', [filesInFolder.length, folderListTotal]);
    } else {
        refreshSearchBreadcrumb();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Published for app.js

globalThis.loadFileTree = refreshLazyTree;
globalThis.primeFolderIfNeeded = maybePrimeExfatFolder;
globalThis.filesInFolder = filesInFolder;

if (typeof document !== 'undefined') {
    initTreeToolbar();
    initFileListSortHeader();
}

// The page's main script: message tables, boot, views and menus, themes and languages, the scan wizard, the task
// list and the progress panel that follows a scan, search, file selection and preview, the recovery strip and its
// jobs, the scan file menu, the settings view and the About dialog. It shares one global scope with app-tree.js
// (loaded first, the result tree and folder listing); everything either file calls on the other is a global function
// or published on the global object.
//
// The program is reached only through the shell's page interface (window.quillmarShell: invoke, listen, openUrl).
// Every text from the program or the user goes through escapeHtml/escapeAttr before it enters markup, and handlers
// are bound here, never written into markup. Nothing at the top level touches the document, so node can load this
// file in a bare context to test the pure helpers.

// ---------------------------------------------------------------------------------------------------------------
// Message tables: the same keys in both languages, the same placeholders per key.

const i18n = {
    en: {
        // Sidebar and menus
        navHome: 'Home',
        navScan: 'New Scan',
        navTasks: 'Tasks',
        navResults: 'Results',
        navSettings: 'Settings',
        menuFile: 'File',
        menuLoadScan: 'Load Scan…',
        menuSaveScan: 'Save Scan…',
        menuSettings: 'Settings',
        menuHelp: 'Help',
        menuAbout: 'About',
        menuVisitWebsite: 'Visit Website',
        menuLanguage: 'Language',
        menuTheme: 'Theme',
        themeDark: 'Dark',
        themeLight: 'Light',
        // Progress panel
        preparing: 'Preparing…',
        pause: 'Pause',
        resume: 'Resume',
        stopBtn: 'Stop',
        close: 'Close',
        // Home view
        welcomeTitle: 'Welcome to Quillmar',
        welcomeLead:
            'Find existing, deleted and lost files on a drive, a disk, an image or a folder, and copy them to a safe place.',
        homeAdminTip:
            'Tip: Permanently deleted recovery needs Quillmar Service (installed with the app). No need to run the UI as Administrator.',
        quickScan: 'Quick Scan',
        quickScanDesc: 'Readable files and recently deleted items, in minutes.',
        deepScan: 'Deep Scan',
        deepScanDesc: 'File system metadata, the Recycle Bin and a content search of free space.',
        folderScan: 'Folder Scan',
        folderScanDesc: 'Existing and deleted files of one folder and its sub-folders.',
        // Scan wizard
        scanWizard: 'New Scan',
        scanMode: 'Scan mode',
        sourceType: 'Source type',
        sourceVolume: 'Volume (recommended)',
        sourceDevice: 'Physical disk',
        sourceImage: 'Disk image file',
        sourceFolder: 'Folder',
        sourceHint:
            'Volumes are read only. Deleted files are found through <b>Quillmar Service</b>, so the app needs no administrator rights.',
        selectTarget: 'Target',
        loading: 'Loading…',
        refresh: 'Refresh',
        path: 'Path',
        pathPlaceholder: 'Image file or folder path',
        browse: 'Browse…',
        taskName: 'Task name',
        taskNamePlaceholder: 'e.g., D drive recovery 2026-05-20',
        startScan: 'Start Scan',
        modeQuick: 'Quick',
        modeDeep: 'Deep',
        modeFolder: 'Folder',
        // Source hints of the wizard
        hintVolumeQuick: 'Quick scan: readable files and deleted items.',
        hintVolumeDeep: 'Deep scan: readable files, Recycle Bin, and permanently deleted items.',
        hintDeviceQuick: 'Quick scan: scan deleted items on each mounted partition.',
        hintDeviceDeep: 'Deep scan: scan deleted items on each partition.',
        hintImage: 'Select an image file to scan.',
        hintFolderQuick: 'Quick scan: existing and deleted files in the specified folder.',
        hintFolderDeep: 'Deep scan: existing and deleted files in the specified folder.',
        hintUsbQuick: 'USB quick: read-only backup → find deleted files → content search (approx. 5–10 min).',
        hintUsbDeep:
            'USB deep: read-only backup → find deleted files → deep content search (10–20 min, maximum recovery).',
        hintFat: 'Local partition: directory scan + file structure analysis.',
        hintExfatQuick: 'exFAT quick: find deleted files + content search.',
        hintExfatDeep: 'exFAT deep: find deleted files + deep content search.',
        hintNtfsQuick: 'NTFS quick: existing files + Recycle Bin + quick scan.',
        hintNtfsDeep: 'NTFS deep: file system metadata recovery, preserving original directory tree.',
        // Task table and task states
        taskManagement: 'Tasks',
        colName: 'Name',
        colMode: 'Mode',
        colStatus: 'Status',
        colProgress: 'Progress',
        colMessage: 'Message',
        colActions: 'Actions',
        statusRunning: 'Running',
        statusPaused: 'Paused',
        statusPending: 'Pending',
        statusCompleted: 'Completed',
        statusFailed: 'Failed',
        statusCancelled: 'Cancelled',
        // Results view, virtual folders and type categories
        scanResults: 'Scan Results',
        treeRoot: 'Scan Results',
        treeDeleted: 'Deleted',
        treeRecycleBin: 'Recycle Bin',
        treeLostFiles: 'Lost Files',
        treeDeepRecovery: 'Deep Recovery',
        treeLost: 'Lost',
        treeExtraFound: 'Extra Found Files',
        treeLostPath: 'Lost Path',
        treeNamelessFiles: 'Nameless Files',
        catImages: 'Images',
        catVideos: 'Videos',
        catAudio: 'Audio',
        catDocuments: 'Documents',
        catArchives: 'Archives',
        catCode: 'Code',
        catDatabases: 'Databases',
        catOther: 'Other',
        selectTask: 'Select a task',
        searchFiles: 'Search file name…',
        allTypes: 'All Types',
        typeImage: 'Images',
        typeVideo: 'Videos',
        typeAudio: 'Audio',
        typeDocument: 'Documents',
        typeArchive: 'Archives',
        typeOther: 'Other',
        allStatus: 'All Status',
        deletedOnly: 'Deleted only (recoverable)',
        existingOnly: 'Still exists only',
        deleted: 'Deleted',
        existing: 'Existing',
        deletedLegend: 'recoverable',
        existingLegend: 'still on the disk',
        selectTaskTree: 'Select a task to load directory tree',
        directories: 'Directories',
        expandAll: 'Expand All',
        collapseAll: 'Collapse All',
        files: 'Files',
        previewRecover: 'Preview & Recover',
        previewProps: 'Preview & Properties',
        // Recovery strip
        recoverTo: 'Select another drive…',
        recoverDestLabel: 'Recovery destination',
        recoverDestHint: 'Choose a folder on another drive. Do not recover onto the scanned source disk.',
        recoverDestMissing: 'Set a recovery destination to enable recover actions.',
        recoverNeedSelection: 'Select or check files to recover.',
        recoverSelected: 'Recover Selected',
        recoverList: 'Recover Current List',
        // Preview pane, file list columns, properties and scan statistics
        selectFilePreview: 'Select a file to preview',
        previewTipSelect: 'Click a file in the middle list to preview it here.',
        previewTipCheck: 'Use checkboxes to mark files, then Recover Selected.',
        previewTipDest: 'Choose a recovery destination on another drive — avoid writing back to the source disk.',
        colFileName: 'Name',
        colFileType: 'Type',
        colFileSize: 'Size',
        colFileMtime: 'Modified',
        colFileStatus: 'Status',
        propTitle: 'Properties',
        propName: 'Name',
        propType: 'Type',
        propSize: 'Size',
        propMtime: 'Modified',
        propStatus: 'Status',
        propPath: 'Path',
        propInode: 'Inode',
        propQuality: 'Recovery quality',
        qualityUnknown: 'Recoverability unknown',
        qualityDeletedHint: 'Deleted item — recover to another drive',
        qualityExistingHint: 'Still on disk — usually no recovery needed',
        scanStatFound: 'Found',
        scanStatDuration: 'Time',
        scanStatCompleted: 'Finished',
        // Settings view
        toolPaths: 'Tool Paths',
        recoveryToolPath: 'Recovery tool path',
        recoveryToolPlaceholder: 'e.g., 3rd\\recovery-tool.exe',
        save: 'Save',
        settingsHint: 'Leave a field empty to use the tool found beside the program or on the search path.',
        // Progress and outcome texts
        creatingTask: 'Creating task…',
        startingScan: 'Starting scan…',
        scanComplete: 'Scan complete',
        scanIncomplete: 'Scan incomplete',
        scanCancelled: 'Scan cancelled',
        scanStopped: 'Scan stopped',
        partiallyRecovered: 'Partially recovered',
        recoverSuccess: 'Recovery successful',
        recoverFailed: 'Recovery failed',
        recoverComplete: 'Recovery complete',
        recoverStopped: 'Recovery stopped',
        needsElevation: 'Admin privileges required',
        usnDeletedFound: 'Deleted records found in change log',
        usnReadFailed: 'Failed to read deletion log (try running as Administrator)',
        usnNoRecords: 'No deletion records in change log yet; continuing file record scan…',
        preparingRecover: 'Preparing recovery…',
        collectingFiles: 'Collecting files to recover…',
        indexingSubdirs: 'Indexing files in subdirectories…',
        summarizingFiles: 'Summarizing file list…',
        retryingIndex: 'Retrying index…',
        // Alerts
        alertSelectSource: 'Please select or enter a data source',
        alertFillDestAndTask: 'Please fill in recovery destination and select a task',
        alertNoRecoverableFiles: 'No recoverable files in current list',
        alertRecoverInProgress:
            'A recovery task is in progress, please wait for it to finish or stop it before trying again',
        alertSelectFileAndDest: 'Please select a file and fill in the destination path',
        alertFillDest: 'Please fill in the recovery destination path',
        // Tracking, source picker and list texts
        btnViewResults: 'View Results',
        trackingTask: 'Tracking task',
        clickToTrack: 'Click to follow this task in the progress panel',
        usbStorage: 'USB Storage',
        localDisks: 'Local Disks',
        physicalDisks: 'Physical Disks',
        noDisksFound: 'No disks found',
        loadingDisks: 'Loading disks…',
        errorPrefix: 'Error: ',
        systemPartition: 'System (blocked)',
        saved: 'Saved',
        linuxHint: 'Volume scans are not offered on this system; choose a disk, an image file or a folder.',
        scanNameFormat: 'Scan {0}',
        deletedBadge: 'Deleted',
        existingBadge: 'Still exists',
        statusUnknownBadge: 'Unknown',
        items: 'items',
        comma: ',',
        totalPrefix: 'Total ',
        showing: 'showing',
        allFiles: 'All Files',
        currentDir: 'Current directory:',
        currentAll: 'Current: All Files',
        // File list, tree and recovery texts
        loadMore: 'Load More (showing {0} / {1})',
        loadingSubdirs: 'Loading subdirectories…',
        noDeletedFiles: 'No deleted files in this directory',
        noExistingFiles: 'No existing files in this directory',
        noFilesInDir: 'No files in this directory',
        scanningRefresh: '(scanning, list will refresh when new entries arrive)',
        noDirData: 'No directory data, please wait while scanning…',
        containsDeleted: 'contains {0} deleted files',
        expand: 'Expand',
        collapse: 'Collapse',
        selectTaskFirst: 'Please select a scan task first',
        selectTaskPrompt: 'Please select a task',
        loadingTree: 'Loading directory tree… (lazy loading, updates during scan; paginated file list)',
        recoverInProgressHint:
            'A recovery task is in progress, please wait for it to finish or stop it before trying again',
        noRecoverableFilesDir: 'No recoverable files in current directory',
        recoverPaused: 'Recovery paused',
        stopping: 'Stopping…',
        selectFolderDialog: 'Select a folder',
        selectImageDialog: 'Select an image file',
        selectRecoverDialog: 'Select a recovery destination',
        deletedFilterTitle: 'Show deleted files, existing files or both',
        recoverPausedLabel: 'Paused ({0}%)',
        hexPreviewHint: 'Cannot display as text, hex content below:',
        okCount: '{0} succeeded',
        failedCount: '{0} failed',
        skippedCount: '{0} skipped',
        preparingRecoverN: 'Preparing to recover {0} files…',
        recoveringProgress: 'Recovering {0}/{1} ({2}%)',
        currentScan: 'Current scan',
        invalidFileId: 'Invalid file ID: {0}',
        // Scan file menu
        selectFolderFailed: 'Failed to select folder: {0}',
        invalidScanFile: 'Invalid scan file format',
        scanLoaded: 'Scan info loaded successfully',
        scanLoadFailed: 'Failed to load scan info',
        noTasksToSave: 'No tasks to save',
        scanSaved: 'Scan info saved successfully',
        scanSaveFailed: 'Failed to save scan info',
        // About dialog and update panel
        aboutTitle: 'About Quillmar',
        aboutVersion: 'Version',
        aboutDescription: 'Finds and recovers deleted and lost files. Volumes are only ever read.',
        aboutClose: 'Close',
        appUpdateTitle: 'Software update',
        appUpdateCurrent: 'Installed version',
        appUpdateLatest: 'Latest version',
        appUpdateAvailable: 'A newer version is available.',
        appUpdateUpToDate: 'You have the latest version.',
        appUpdateCheck: 'Check for updates',
        appUpdateChecking: 'Checking…',
        appUpdateInstall: 'Download and install',
        appUpdateInstalling: 'Installing…',
        appUpdateConfirm: 'Download and install version {version} now? The app will close during installation.',
        appName: 'Quillmar',
        // Preview and recovery titles
        previewLoading: 'Loading preview…',
        cannotPreview: 'Cannot preview this file type',
        recoverCurrentList: 'Recover current list ({0} files)',
        recoverSubtree: 'Recover subtree ({0} deleted files)',
        recoverSelectedHint: 'Recover selected file',
        selectFileFirst: 'Please select a file first',
        // Scan completion summaries
        scanCompleteRecycleAndPermanent:
            'Scan complete: {0} in Recycle Bin, {1} permanently deleted (total {2} files). Select "Deleted only" in Results.',
        scanCompletePermanentOnly:
            'Scan complete: {0} permanently deleted (total {1} files). Select "Deleted only" in Results.',
        scanCompleteRecycleOnly: 'Scan complete: {0} in Recycle Bin (total {1} files). No permanently deleted files found.',
        scanCompleteCarvedFound:
            'Scan complete: {0} files found. Select "Deleted only" in Results to view in "Lost Files" folder.',
        scanCompleteNoDeleted:
            'Scan complete: {0} files total, no deleted files found. Check Recycle Bin for normal Delete; permanent delete recovery uses Quillmar Service.',
        scanPartial: '{1}. The {0} files found before it stopped are listed; the rest was not read.',
        // Scan phases
        scanPhasePrepare: '【Prepare】Preparing scan: {0}',
        scanPhaseMirror: '【Read-Only Mirror】Creating full volume copy (no writes to original): {0}',
        scanPhaseLiveFiles: '【Live Files】Reading accessible files: {0}',
        scanPhaseMft: '【Deleted】Searching for permanently deleted and lost path files: {0}',
        scanPhaseRecycle: '【Recycle Bin】Scanning Recycle Bin: {0}',
        scanPhaseCarve: '【Deep Recovery】Scanning disk free space: {0}',
        scanPhaseDone: '【Complete】{0}',
        // Deep content search
        photorecDeepSearch: 'Deep content search in progress... ({0} seconds)',
        photorecDeepSearchWithFiles: 'Deep content search in progress... ({0} seconds, {1} files found)',
        // Scan status messages that the program sends as "MSG|" texts
        sysDiskDetected: 'System disk detected — scanning all partitions...',
        detectingPartitions: 'Detecting disk partitions...',
        queryingPartitions: 'Querying disk {0} partitions...',
        skippedSystemPart: 'Skipped system partition(s): {0}',
        noScannablePart: 'No scannable partitions found on this disk.',
        usbDetected: 'USB drive detected, using direct raw scan for deep recovery...',
        foundPartitions: 'Found partitions {0}, starting {1} scan',
        volumeScan: 'Volume {0}: filesystem + deleted scan ({1}/{2})...',
        analyzingPartitions: 'Analyzing partition structure...',
        deepRecoveryLetter: 'Deep recovery for {0}: ({1}/{2})...',
        checkingBadSectors: 'Checking for bad sectors and partial recovery...',
        fusionComplete: 'Scan complete: {0} entries ({1} deleted)',
        sysDiskCompleteNone: 'System disk scan complete: no recoverable files found.',
        sysDiskComplete: 'System disk scan complete: {0} files found ({1} deleted)',
        physicalDiskRecovery: 'Physical disk: deep content recovery (scanning all partitions)...',
        directBlockRecovery: 'Direct read-only block-level recovery, scanning all partitions...',
        scanningPhysicalDisk: 'Scanning physical disk, attempting deep data recovery...',
        buildingIndex: 'Indexing files... {0}/{1}',
        flsScanning: 'Directory scan in progress... {0} lines, {1} items indexed ({2} deleted)',
        tipAdminRecovery: 'Tip: Permanent file recovery uses Quillmar Service (no need to run the UI as Administrator)',
        tipAdminFat: 'Tip: FAT recovery uses Quillmar Service (read-only)',
        tipAdminUsb: 'Tip: USB recovery uses Quillmar Service (read-only, no write to disk)',
        tipAdminDirect: 'Tip: Direct volume scan uses Quillmar Service',
        tipAdminDeleted: 'Tip: Finding deleted files uses Quillmar Service',
        fatDirEntries: 'Directory entries scan, {0}s time limit',
        fatQuickEmpty: 'Quick scan found no permanently deleted files; try Deep mode.',
        searchingDeleted: 'Searching for deleted files, {0}s time limit',
        timeLimit: '{0}s time limit',
        noDeletedRunningDeep: 'No permanently deleted files found; running deep disk scan...',
        noDeletedConfigTool: 'No deleted files found; please configure deep recovery tool in settings',
        quickScanEmpty: 'Quick scan found no permanently deleted files. Try Deep mode.',
        fsNotRecognized: 'Filesystem not recognized; skipping logical deletion scan',
        safetyRefused: 'Cannot scan {0} (system disk). Please select a non-system drive.',
        engineNotFound: 'Deep recovery engine not found (please configure path in settings)',
        deepContentSearch: 'Deep content search on {0} (duration depends on capacity)...',
        deepSearchProgress: 'Deep content search... ({0}s, {1} files found)',
        deepSearchProgressNoFiles: 'Deep content search... ({0}s)',
        exfatDeletedScan: 'Scanning exFAT deleted files...',
        flsCompleted: 'Directory scan completed: {0} items',
        flsNoDeletedItems: 'No deleted items found; please check Quillmar Service status and disk access',
        tskFatIndexed: 'Supplementary index: {0} deleted items',
        fat32DirEntries: 'Directory entries + orphan cluster chain analysis',
        fatScanEmpty: 'FAT scan found no deleted items',
        fatIndexed: 'Indexed {0} items ({1} native, {2} supplementary)',
        fat32Step2: 'Directory entries + data chain + path reconstruction',
        exfatScanDetail: 'Scanning exFAT deleted file records...',
        enumeratingFiles: 'Enumerating files... found {0}',
        foundFilesIndexing: 'Found {0} files, writing to index...',
        scanFailed: 'Scan failed: {0}',
        indexedDeletedItems: 'Indexed deleted items {0}/{1}',
        fatMirrorFailed: 'FAT mirror scan failed: {0}',
        indexedFatDeleted: 'Indexed deleted items {0}/{1}',
        scanningDeletedFiles: 'Scanning deleted files {0}/{1}',
        exfatRootScan: 'Scanning volume root for deleted entries...',
        tskFatSupplementary: 'Supplementary index: {0} items',
        testdiskSkipped: 'Partition analysis skipped: {0}',
        ddrescueSkipped: 'Disk imaging skipped: {0}',
        usbScanComplete: 'USB scan completed (total {0} files, {1} deleted/recoverable)',
        volumeSkippedSufficient: 'Volume {0} already has {1} deleted files, skipping deep search',
        earlyTermSufficient: 'Found {0} files total, sufficient for recovery. Skipping remaining volumes.',
        volumeSkippedLowFreeSpace: 'Volume {0} has very low free space ({1}%), skipping carving',
    },
    cn: {
        // Sidebar and menus
        navHome: '首页',
        navScan: '新建扫描',
        navTasks: '任务',
        navResults: '结果',
        navSettings: '设置',
        menuFile: '文件',
        menuLoadScan: '载入扫描…',
        menuSaveScan: '保存扫描…',
        menuSettings: '设置',
        menuHelp: '帮助',
        menuAbout: '关于',
        menuVisitWebsite: '访问网站',
        menuLanguage: '语言',
        menuTheme: '主题',
        themeDark: '深色',
        themeLight: '浅色',
        // Progress panel
        preparing: '准备中…',
        pause: '暂停',
        resume: '继续',
        stopBtn: '停止',
        close: '关闭',
        // Home view
        welcomeTitle: '欢迎使用 Quillmar',
        welcomeLead: '在分区、磁盘、镜像或文件夹中查找现有、已删除和丢失的文件，并把它们复制到安全的位置。',
        homeAdminTip: '提示：恢复永久删除的文件需要 Quillmar 服务（随程序安装），无需以管理员身份运行界面。',
        quickScan: '快速扫描',
        quickScanDesc: '几分钟内找到可读文件和最近删除的项目。',
        deepScan: '深度扫描',
        deepScanDesc: '文件系统元数据、回收站以及空闲空间的内容搜索。',
        folderScan: '文件夹扫描',
        folderScanDesc: '一个文件夹及其子文件夹中的现有和已删除文件。',
        // Scan wizard
        scanWizard: '新建扫描',
        scanMode: '扫描模式',
        sourceType: '来源类型',
        sourceVolume: '分区（推荐）',
        sourceDevice: '物理磁盘',
        sourceImage: '磁盘镜像文件',
        sourceFolder: '文件夹',
        sourceHint: '分区只读取不写入。已删除的文件通过 <b>Quillmar 服务</b>查找，程序无需管理员权限。',
        selectTarget: '目标',
        loading: '加载中…',
        refresh: '刷新',
        path: '路径',
        pathPlaceholder: '镜像文件或文件夹路径',
        browse: '浏览…',
        taskName: '任务名称',
        taskNamePlaceholder: '例如：D 盘恢复 2026-05-20',
        startScan: '开始扫描',
        modeQuick: '快速',
        modeDeep: '深度',
        modeFolder: '文件夹',
        // Source hints of the wizard
        hintVolumeQuick: '快速扫描：可读文件和已删除项目。',
        hintVolumeDeep: '深度扫描：可读文件、回收站和永久删除的项目。',
        hintDeviceQuick: '快速扫描：扫描每个已挂载分区上的已删除项目。',
        hintDeviceDeep: '深度扫描：扫描每个分区上的已删除项目。',
        hintImage: '选择要扫描的镜像文件。',
        hintFolderQuick: '快速扫描：指定文件夹中的现有和已删除文件。',
        hintFolderDeep: '深度扫描：指定文件夹中的现有和已删除文件。',
        hintUsbQuick: 'U 盘快速：只读备份 → 查找已删除文件 → 内容搜索（约 5–10 分钟）。',
        hintUsbDeep: 'U 盘深度：只读备份 → 查找已删除文件 → 深度内容搜索（10–20 分钟，最大程度恢复）。',
        hintFat: '本地分区：目录扫描 + 文件结构分析。',
        hintExfatQuick: 'exFAT 快速：查找已删除文件 + 内容搜索。',
        hintExfatDeep: 'exFAT 深度：查找已删除文件 + 深度内容搜索。',
        hintNtfsQuick: 'NTFS 快速：现有文件 + 回收站 + 快速扫描。',
        hintNtfsDeep: 'NTFS 深度：恢复文件系统元数据，保留原始目录树。',
        // Task table and task states
        taskManagement: '任务',
        colName: '名称',
        colMode: '模式',
        colStatus: '状态',
        colProgress: '进度',
        colMessage: '信息',
        colActions: '操作',
        statusRunning: '运行中',
        statusPaused: '已暂停',
        statusPending: '等待中',
        statusCompleted: '已完成',
        statusFailed: '失败',
        statusCancelled: '已取消',
        // Results view, virtual folders and type categories
        scanResults: '扫描结果',
        treeRoot: '扫描结果',
        treeDeleted: '已删除',
        treeRecycleBin: '回收站',
        treeLostFiles: '丢失文件',
        treeDeepRecovery: '深度恢复',
        treeLost: '丢失',
        treeExtraFound: '额外发现',
        treeLostPath: '丢失路径',
        treeNamelessFiles: '无名文件',
        catImages: '图片',
        catVideos: '视频',
        catAudio: '音频',
        catDocuments: '文档',
        catArchives: '压缩包',
        catCode: '代码',
        catDatabases: '数据库',
        catOther: '其他',
        selectTask: '选择任务',
        searchFiles: '搜索文件…',
        allTypes: '全部类型',
        typeImage: '图片',
        typeVideo: '视频',
        typeAudio: '音频',
        typeDocument: '文档',
        typeArchive: '压缩包',
        typeOther: '其他',
        allStatus: '全部状态',
        deletedOnly: '仅已删除（可恢复）',
        existingOnly: '仅现有文件',
        deleted: '已删除',
        existing: '现有',
        deletedLegend: '可恢复',
        existingLegend: '仍在磁盘上',
        selectTaskTree: '选择任务以加载目录树',
        directories: '目录',
        expandAll: '全部展开',
        collapseAll: '全部折叠',
        files: '文件',
        previewRecover: '预览与恢复',
        previewProps: '预览与属性',
        // Recovery strip
        recoverTo: '选择其他驱动器…',
        recoverDestLabel: '恢复目标',
        recoverDestHint: '请选择其他驱动器上的文件夹，不要恢复到被扫描的源磁盘。',
        recoverDestMissing: '设置恢复目标后即可恢复。',
        recoverNeedSelection: '请选择或勾选要恢复的文件。',
        recoverSelected: '恢复所选',
        recoverList: '恢复当前列表',
        // Preview pane, file list columns, properties and scan statistics
        selectFilePreview: '选择文件以预览',
        previewTipSelect: '单击中间列表中的文件，在此处预览。',
        previewTipCheck: '用复选框标记文件，然后点击“恢复所选”。',
        previewTipDest: '请选择其他驱动器上的恢复位置，避免写回源磁盘。',
        colFileName: '名称',
        colFileType: '类型',
        colFileSize: '大小',
        colFileMtime: '修改时间',
        colFileStatus: '状态',
        propTitle: '属性',
        propName: '名称',
        propType: '类型',
        propSize: '大小',
        propMtime: '修改时间',
        propStatus: '状态',
        propPath: '路径',
        propInode: '索引节点',
        propQuality: '恢复质量',
        qualityUnknown: '可恢复性未知',
        qualityDeletedHint: '已删除项目 — 请恢复到其他驱动器',
        qualityExistingHint: '仍在磁盘上 — 通常无需恢复',
        scanStatFound: '找到',
        scanStatDuration: '用时',
        scanStatCompleted: '已结束',
        // Settings view
        toolPaths: '工具路径',
        recoveryToolPath: '恢复工具路径',
        recoveryToolPlaceholder: '例如：3rd\\recovery-tool.exe',
        save: '保存',
        settingsHint: '留空则使用程序旁边或搜索路径中的工具。',
        // Progress and outcome texts
        creatingTask: '正在创建任务…',
        startingScan: '正在启动扫描…',
        scanComplete: '扫描完成',
        scanIncomplete: '扫描未完成',
        scanCancelled: '扫描已取消',
        scanStopped: '扫描已停止',
        partiallyRecovered: '部分恢复',
        recoverSuccess: '恢复成功',
        recoverFailed: '恢复失败',
        recoverComplete: '恢复完成',
        recoverStopped: '恢复已停止',
        needsElevation: '需要管理员权限',
        usnDeletedFound: '在变更日志中发现删除记录',
        usnReadFailed: '读取删除日志失败（请尝试以管理员身份运行）',
        usnNoRecords: '变更日志中暂无删除记录，继续扫描文件记录…',
        preparingRecover: '正在准备恢复…',
        collectingFiles: '正在收集要恢复的文件…',
        indexingSubdirs: '正在索引子目录中的文件…',
        summarizingFiles: '正在汇总文件列表…',
        retryingIndex: '正在重试索引…',
        // Alerts
        alertSelectSource: '请选择或输入数据源',
        alertFillDestAndTask: '请填写恢复目标并选择任务',
        alertNoRecoverableFiles: '当前列表中没有可恢复的文件',
        alertRecoverInProgress: '有恢复任务正在进行，请等待其完成或停止后再试',
        alertSelectFileAndDest: '请选择文件并填写目标路径',
        alertFillDest: '请填写恢复目标路径',
        // Tracking, source picker and list texts
        btnViewResults: '查看结果',
        trackingTask: '跟踪的任务',
        clickToTrack: '单击以在进度面板中跟踪此任务',
        usbStorage: 'USB 存储',
        localDisks: '本地磁盘',
        physicalDisks: '物理磁盘',
        noDisksFound: '未找到磁盘',
        loadingDisks: '正在加载磁盘…',
        errorPrefix: '错误：',
        systemPartition: '系统（已阻止）',
        saved: '已保存',
        linuxHint: '此系统不提供分区扫描，请选择磁盘、镜像文件或文件夹。',
        scanNameFormat: '扫描 {0}',
        deletedBadge: '已删除',
        existingBadge: '仍存在',
        statusUnknownBadge: '未知',
        items: '项',
        comma: '，',
        totalPrefix: '共 ',
        showing: '显示',
        allFiles: '全部文件',
        currentDir: '当前目录：',
        currentAll: '当前：全部文件',
        // File list, tree and recovery texts
        loadMore: '加载更多（已显示 {0} / {1}）',
        loadingSubdirs: '正在加载子目录…',
        noDeletedFiles: '此目录中没有已删除的文件',
        noExistingFiles: '此目录中没有现有文件',
        noFilesInDir: '此目录中没有文件',
        scanningRefresh: '（扫描中，新条目到达时列表会刷新）',
        noDirData: '暂无目录数据，请等待扫描…',
        containsDeleted: '包含 {0} 个已删除文件',
        expand: '展开',
        collapse: '折叠',
        selectTaskFirst: '请先选择扫描任务',
        selectTaskPrompt: '请选择任务',
        loadingTree: '正在加载目录树…（按需加载，扫描中持续更新；文件列表分页显示）',
        recoverInProgressHint: '有恢复任务正在进行，请等待其完成或停止后再试',
        noRecoverableFilesDir: '当前目录中没有可恢复的文件',
        recoverPaused: '恢复已暂停',
        stopping: '正在停止…',
        selectFolderDialog: '选择文件夹',
        selectImageDialog: '选择镜像文件',
        selectRecoverDialog: '选择恢复目标',
        deletedFilterTitle: '显示已删除文件、现有文件或全部',
        recoverPausedLabel: '已暂停（{0}%）',
        hexPreviewHint: '无法以文本显示，以下为十六进制内容：',
        okCount: '成功 {0}',
        failedCount: '失败 {0}',
        skippedCount: '跳过 {0}',
        preparingRecoverN: '正在准备恢复 {0} 个文件…',
        recoveringProgress: '正在恢复 {0}/{1}（{2}%）',
        currentScan: '当前扫描',
        invalidFileId: '无效的文件 ID：{0}',
        // Scan file menu
        selectFolderFailed: '选择文件夹失败：{0}',
        invalidScanFile: '扫描文件格式无效',
        scanLoaded: '扫描信息已载入',
        scanLoadFailed: '载入扫描信息失败',
        noTasksToSave: '没有可保存的任务',
        scanSaved: '扫描信息已保存',
        scanSaveFailed: '保存扫描信息失败',
        // About dialog and update panel
        aboutTitle: '关于 Quillmar',
        aboutVersion: '版本',
        aboutDescription: '查找并恢复已删除和丢失的文件。分区只读取不写入。',
        aboutClose: '关闭',
        appUpdateTitle: '软件更新',
        appUpdateCurrent: '已安装版本',
        appUpdateLatest: '最新版本',
        appUpdateAvailable: '有可用的新版本。',
        appUpdateUpToDate: '已是最新版本。',
        appUpdateCheck: '检查更新',
        appUpdateChecking: '正在检查…',
        appUpdateInstall: '下载并安装',
        appUpdateInstalling: '正在安装…',
        appUpdateConfirm: '现在下载并安装版本 {version} 吗？安装期间程序将关闭。',
        appName: 'Quillmar',
        // Preview and recovery titles
        previewLoading: '正在加载预览…',
        cannotPreview: '无法预览此文件类型',
        recoverCurrentList: '恢复当前列表（{0} 个文件）',
        recoverSubtree: '恢复子树（{0} 个已删除文件）',
        recoverSelectedHint: '恢复所选文件',
        selectFileFirst: '请先选择文件',
        // Scan completion summaries
        scanCompleteRecycleAndPermanent:
            '扫描完成：回收站中 {0} 个，永久删除 {1} 个（共 {2} 个文件）。请在结果中选择“仅已删除”。',
        scanCompletePermanentOnly: '扫描完成：永久删除 {0} 个（共 {1} 个文件）。请在结果中选择“仅已删除”。',
        scanCompleteRecycleOnly: '扫描完成：回收站中 {0} 个（共 {1} 个文件）。未发现永久删除的文件。',
        scanCompleteCarvedFound: '扫描完成：找到 {0} 个文件。请在结果中选择“仅已删除”，在“丢失文件”文件夹中查看。',
        scanCompleteNoDeleted:
            '扫描完成：共 {0} 个文件，未发现已删除的文件。普通删除请查看回收站；永久删除的恢复使用 Quillmar 服务。',
        scanPartial: '{1}。已列出停止前找到的 {0} 个文件，其余部分未读取。',
        // Scan phases
        scanPhasePrepare: '【准备】正在准备扫描：{0}',
        scanPhaseMirror: '【只读镜像】正在创建完整分区副本（不写入原盘）：{0}',
        scanPhaseLiveFiles: '【现有文件】正在读取可访问的文件：{0}',
        scanPhaseMft: '【已删除】正在查找永久删除和丢失路径的文件：{0}',
        scanPhaseRecycle: '【回收站】正在扫描回收站：{0}',
        scanPhaseCarve: '【深度恢复】正在扫描磁盘空闲空间：{0}',
        scanPhaseDone: '【完成】{0}',
        // Deep content search
        photorecDeepSearch: '深度内容搜索进行中…（{0} 秒）',
        photorecDeepSearchWithFiles: '深度内容搜索进行中…（{0} 秒，已找到 {1} 个文件）',
        // Scan status messages that the program sends as "MSG|" texts
        sysDiskDetected: '检测到系统盘，正在扫描所有分区…',
        detectingPartitions: '正在检测磁盘分区…',
        queryingPartitions: '正在查询磁盘 {0} 的分区…',
        skippedSystemPart: '已跳过系统分区：{0}',
        noScannablePart: '此磁盘上没有可扫描的分区。',
        usbDetected: '检测到 U 盘，使用直接原始扫描进行深度恢复…',
        foundPartitions: '找到分区 {0}，开始{1}扫描',
        volumeScan: '分区 {0}：文件系统 + 已删除扫描（{1}/{2}）…',
        analyzingPartitions: '正在分析分区结构…',
        deepRecoveryLetter: '{0} 深度恢复：（{1}/{2}）…',
        checkingBadSectors: '正在检查坏扇区并进行部分恢复…',
        fusionComplete: '扫描完成：{0} 个条目（{1} 个已删除）',
        sysDiskCompleteNone: '系统盘扫描完成：未找到可恢复的文件。',
        sysDiskComplete: '系统盘扫描完成：找到 {0} 个文件（{1} 个已删除）',
        physicalDiskRecovery: '物理磁盘：深度内容恢复（扫描所有分区）…',
        directBlockRecovery: '直接只读块级恢复，正在扫描所有分区…',
        scanningPhysicalDisk: '正在扫描物理磁盘，尝试深度数据恢复…',
        buildingIndex: '正在索引文件… {0}/{1}',
        flsScanning: '目录扫描进行中… {0} 行，已索引 {1} 项（{2} 个已删除）',
        tipAdminRecovery: '提示：永久删除文件的恢复使用 Quillmar 服务（无需以管理员身份运行界面）',
        tipAdminFat: '提示：FAT 恢复使用 Quillmar 服务（只读）',
        tipAdminUsb: '提示：U 盘恢复使用 Quillmar 服务（只读，不写入磁盘）',
        tipAdminDirect: '提示：直接分区扫描使用 Quillmar 服务',
        tipAdminDeleted: '提示：查找已删除文件使用 Quillmar 服务',
        fatDirEntries: '目录项扫描，时限 {0} 秒',
        fatQuickEmpty: '快速扫描未找到永久删除的文件，请尝试深度模式。',
        searchingDeleted: '正在查找已删除文件，时限 {0} 秒',
        timeLimit: '时限 {0} 秒',
        noDeletedRunningDeep: '未找到永久删除的文件，正在进行深度磁盘扫描…',
        noDeletedConfigTool: '未找到已删除文件，请在设置中配置深度恢复工具',
        quickScanEmpty: '快速扫描未找到永久删除的文件。请尝试深度模式。',
        fsNotRecognized: '无法识别文件系统，跳过逻辑删除扫描',
        safetyRefused: '无法扫描 {0}（系统盘）。请选择非系统驱动器。',
        engineNotFound: '未找到深度恢复引擎（请在设置中配置路径）',
        deepContentSearch: '正在对 {0} 进行深度内容搜索（耗时取决于容量）…',
        deepSearchProgress: '深度内容搜索中…（{0} 秒，已找到 {1} 个文件）',
        deepSearchProgressNoFiles: '深度内容搜索中…（{0} 秒）',
        exfatDeletedScan: '正在扫描 exFAT 已删除文件…',
        flsCompleted: '目录扫描完成：{0} 项',
        flsNoDeletedItems: '未找到已删除项目，请检查 Quillmar 服务状态和磁盘访问',
        tskFatIndexed: '补充索引：{0} 个已删除项目',
        fat32DirEntries: '目录项 + 孤立簇链分析',
        fatScanEmpty: 'FAT 扫描未找到已删除项目',
        fatIndexed: '已索引 {0} 项（原生 {1}，补充 {2}）',
        fat32Step2: '目录项 + 数据链 + 路径重建',
        exfatScanDetail: '正在扫描 exFAT 已删除文件记录…',
        enumeratingFiles: '正在枚举文件… 已找到 {0}',
        foundFilesIndexing: '找到 {0} 个文件，正在写入索引…',
        scanFailed: '扫描失败：{0}',
        indexedDeletedItems: '已索引已删除项目 {0}/{1}',
        fatMirrorFailed: 'FAT 镜像扫描失败：{0}',
        indexedFatDeleted: '已索引已删除项目 {0}/{1}',
        scanningDeletedFiles: '正在扫描已删除文件 {0}/{1}',
        exfatRootScan: '正在扫描分区根目录中的已删除条目…',
        tskFatSupplementary: '补充索引：{0} 项',
        testdiskSkipped: '已跳过分区分析：{0}',
        ddrescueSkipped: '已跳过磁盘镜像：{0}',
        usbScanComplete: 'U 盘扫描完成（共 {0} 个文件，{1} 个已删除/可恢复）',
        volumeSkippedSufficient: '分区 {0} 已有 {1} 个已删除文件，跳过深度搜索',
        earlyTermSufficient: '共找到 {0} 个文件，足以恢复。跳过其余分区。',
        volumeSkippedLowFreeSpace: '分区 {0} 可用空间极低（{1}%），跳过文件雕刻',
    },
};

// ---------------------------------------------------------------------------------------------------------------
// Settings kept in local storage, and the page's own state.

const PRODUCT_PAGE_URL = 'https://tobenik.com/quillmar/';

function readSetting(key, legacyKey, fallback) {
    try {
        const storage = globalThis.localStorage;
        if (!storage) return fallback;
        return storage.getItem(key) || storage.getItem(legacyKey) || fallback;
    } catch (e) {
        return fallback;
    }
}

function storeSetting(key, value) {
    try {
        globalThis.localStorage.setItem(key, value);
    } catch (e) {
        console.warn('Cannot store setting', key, e);
    }
}

let currentLang = readSetting('quillmaren-lang', 'vesko-lang', 'en');
let currentTheme = readSetting('quillmaren-theme', 'vesko-theme', 'light');
let activeMenu = null;
let platform = 'windows';

// Scan tracking.
const TERMINAL_TASK_STATUSES = new Set(['cancelled', 'completed', 'failed']);
const ACTIVE_TASK_STATUSES = new Set(['running', 'paused', 'pending']);
const POLL_INTERVAL_WITH_EVENTS_MS = 2500;
const POLL_INTERVAL_WITHOUT_EVENTS_MS = 1000;
const TASK_TABLE_RELOAD_DELAY_MS = 400;
const COMPLETION_EASING_MS = 1800;
const CHINESE_STARTING_SCAN = '正在启动扫描…';

let activeScanTaskId = null;
let activeTaskStatus = null;
let userTrackedTaskId = null;
let selectedTaskId = null;
let selectedFileId = null;
let lastScanProgress = 0;
let lastScanMessage = '';
let progressAnimTarget = 0;
let progressAnimCurrent = 0;
let progressAnimFrame = null;
let scanProgressStartedAt = 0;
let progressEventsAvailable = false;
let scanPollTimer = null;
let loadTasksThrottle = null;
let lastTaskSnapshot = new Map();
let lastTaskListLength = 0;
// Tasks the page has seen in a final state. A final state is never left, so progress of such a task is late: the
// program also reports progress while it lists a finished task's folder with fls.
const finishedTaskIds = new Set();

// Recovery state. The recovery flow sets it; scan tracking reads it, because while a recovery is being prepared or
// runs the progress panel belongs to the recovery.
let recoverInProgress = false;
let activeRecoverJobId = null;
let recoverPaused = false;
let lastRecoverProgress = 0;
const recoverWaiters = new Map();

// The device list last answered, so the selected option can be traced back to its entry.
let deviceEntries = [];
let deviceLoadGeneration = 0;

// ---------------------------------------------------------------------------------------------------------------
// Small utilities shared by both scripts.

function $(selector) {
    return document.querySelector(selector);
}

function $all(selector) {
    return Array.from(document.querySelectorAll(selector));
}

function escapeHtml(s) {
    return (s == null ? '' : String(s))
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;');
}

function escapeAttr(s) {
    return escapeHtml(s).replace(/'/g, '&#39;');
}

function formatSize(n) {
    if (n === 0 || n === '' || n == null) return '—';
    let value = Number(n);
    if (!Number.isFinite(value) || value === 0) return '—';
    const units = ['B', 'KB', 'MB', 'GB', 'TB'];
    let unit = 0;
    while (Math.abs(value) >= 1024 && unit < units.length - 1) {
        value /= 1024;
        unit += 1;
    }
    return (unit === 0 ? value.toFixed(0) : value.toFixed(1)) + ' ' + units[unit];
}

function truncateMsg(msg, max = 80) {
    if (msg == null || msg === '') return '—';
    // Counted in characters, not UTF-16 units, so a cut never splits a surrogate pair.
    const chars = Array.from(String(msg));
    if (chars.length <= max) return String(msg);
    return chars.slice(0, max).join('') + '…';
}

function debounce(fn, ms) {
    let timer = null;
    return function debounced(...args) {
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(() => {
            timer = null;
            fn.apply(this, args);
        }, ms);
    };
}

function parseFileId(id) {
    const n = typeof id === 'number' ? id : parseInt(String(id), 10);
    if (!Number.isFinite(n) || n < 1) throw new Error(tf('invalidFileId', [id]));
    return n;
}

function getDeletedFilter() {
    const select = $('#deleted-filter');
    return select ? select.value : '';
}

// A command's rejection is one plain text; a failing bridge may still hand over an Error.
function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
}

// Functions of the result tree, file list, recovery and settings code, called only where they are defined.
function callIfDefined(name, ...args) {
    const fn = globalThis[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

function hasOwn(object, key) {
    return object != null && Object.prototype.hasOwnProperty.call(object, key);
}

function t(key) {
    const table = hasOwn(i18n, currentLang) ? i18n[currentLang] : null;
    const own = hasOwn(table, key) ? table[key] : '';
    if (own) return own;
    const english = hasOwn(i18n.en, key) ? i18n.en[key] : '';
    if (english) return english;
    return key == null ? '' : String(key);
}

function tf(key, args) {
    let text = t(key);
    if (args == null) return text;
    const list = Array.isArray(args) ? args : [args];
    for (let i = 0; i < list.length; i++) {
        const value = String(list[i]);
        // A function replacement keeps "$&" and similar in an argument literal.
        text = text.replace('{' + i + '}', () => value);
    }
    return text;
}

function hasMessage(key) {
    return hasOwn(i18n.en, key);
}

// ---------------------------------------------------------------------------------------------------------------
// Progress texts: the program's machine forms and its common English sentences, shown in the page's language.

const SCAN_COMPLETE_KINDS = {
    recycle_and_permanent: { key: 'scanCompleteRecycleAndPermanent', counts: ['recycle', 'permanent', 'total'] },
    permanent_only: { key: 'scanCompletePermanentOnly', counts: ['permanent', 'total'] },
    recycle_only: { key: 'scanCompleteRecycleOnly', counts: ['recycle', 'total'] },
    carved_found: { key: 'scanCompleteCarvedFound', counts: ['total'] },
    no_deleted: { key: 'scanCompleteNoDeleted', counts: ['total'] },
};

// Tried in order; the first that occurs anywhere in the message decides. "numbers" fills the key's placeholders
// from the pattern's groups, "target" extracts the text after the first colon, "plain" drops the placeholder.
const PROGRESS_PATTERNS = [
    [/Scan still in progress/, 'statusRunning', 'plain'],
    [/Scanning deleted files[\s\S]*?\d+\.\d+[\s\S]*?\/[\s\S]*?\d+(?:\.\d+)?s/, 'scanPhaseMft', 'target'],
    [/Scanning deleted files/, 'scanPhaseMft', 'plain'],
    [/Finishing scan/, 'scanPhaseMft', 'plain'],
    [/Failed to read deletion log/, 'usnReadFailed', 'plain'],
    [/Deleted records found in change log/, 'usnDeletedFound', 'plain'],
    [/No deletion records in change log/, 'usnNoRecords', 'plain'],
    [/Permanently deleted[\s\S]*?indexed[\s\S]*?\d/, 'scanPhaseMft', 'plain'],
    [/Writing[\s\S]*?deleted items to results/, 'scanPhaseMft', 'plain'],
    [/Deep recovery/, 'scanPhaseCarve', 'plain'],
    [/Deep content search in progress\.\.\. \((\d+) seconds, (\d+) files found\)/, 'photorecDeepSearchWithFiles', 'numbers'],
    [/Deep content search in progress\.\.\. \((\d+) seconds\)/, 'photorecDeepSearch', 'numbers'],
    [/FAT32 quick scan|FAT32 deep scan/, 'scanPhasePrepare', 'plain'],
    [/FAT32 scan completed/, 'scanPhaseDone', 'plain'],
    [/exFAT quick scan|exFAT deep scan/, 'scanPhasePrepare', 'plain'],
    [/exFAT scan completed/, 'scanPhaseDone', 'plain'],
    [/directory scan[\s\S]*?scanning/, 'scanPhasePrepare', 'plain'],
    [/directory scan[\s\S]*?completed/, 'scanPhaseDone', 'plain'],
    [/NTFS scanning[\s\S]*?existing files/, 'scanPhasePrepare', 'plain'],
    [/NTFS deep scan[\s\S]*?metadata/, 'scanPhaseMft', 'plain'],
    [/NTFS scan completed/, 'scanPhaseDone', 'plain'],
    [/Analyzing directory structure/, 'scanPhasePrepare', 'plain'],
    [/Identifying deleted folders/, 'scanPhaseMft', 'plain'],
    [/Inferring file data locations/, 'scanPhasePrepare', 'plain'],
    [/Opening disk/, 'scanPhasePrepare', 'plain'],
    [/Preparing scan/, 'scanPhasePrepare', 'plain'],
    [/Locating scan directory/, 'scanPhasePrepare', 'plain'],
    [/Recycle Bin/, 'scanPhaseRecycle', 'plain'],
    [/Enumerating (?:readable )?files/, 'scanPhaseLiveFiles', 'plain'],
    [/Writing index/, 'scanPhaseLiveFiles', 'plain'],
    [/Deleted file index written/, 'scanPhaseDone', 'plain'],
    [/Quick rebuild|Directory anchor|Folder structure/, 'scanPhaseMft', 'plain'],
    [/Parallel |Scope listing|Scope directory/, 'scanPhaseMft', 'plain'],
    [/Reading filesystem deletion records/, 'scanPhaseMft', 'plain'],
    [/Metadata scan complete/, 'scanPhaseDone', 'plain'],
    [/Extracting file content/, 'scanPhaseLiveFiles', 'plain'],
    [/Creating disk image/, 'scanPhaseMirror', 'plain'],
    [/Analyzing disk partitions/, 'scanPhasePrepare', 'plain'],
    [/Deep scan mode/, 'scanPhaseCarve', 'plain'],
    [/Saving deleted file list/, 'scanPhaseMft', 'plain'],
    [/Creating read-only mirror/, 'scanPhaseMirror', 'plain'],
    [/Scanning live files/, 'scanPhaseLiveFiles', 'plain'],
    [/Deep carving/, 'scanPhaseCarve', 'plain'],
    [/Scan completed[\s\S]*?\d[\s\S]*?file/, 'scanPhaseDone', 'plain'],
    [/Scan Results/, 'scanComplete', 'plain'],
    [/Cannot access disk[\s\S]*?Access denied/, 'needsElevation', 'plain'],
    [/Scan failed/, 'scanFailed', 'plain'],
    [/Database lock unavailable/, 'scanFailed', 'plain'],
    [/Cancelled/, 'statusCancelled', 'plain'],
    [/Paused/, 'statusPaused', 'plain'],
    [/Building index/, 'scanPhasePrepare', 'plain'],
];

// A message that equals one of these or begins with it.
const EXACT_PROGRESS_TEXTS = [
    ['Cannot access disk (please run as Administrator)', 'needsElevation'],
    ['Cannot recover this file', 'recoverFailed'],
    [
        'Cannot recover this deleted file, content may have been overwritten. Please run as Administrator and try again.',
        'recoverFailed',
    ],
    ['Cannot access disk data, please run as Administrator.', 'needsElevation'],
];

// Change-log texts of older program versions, which reported them in Chinese.
const LEGACY_CHINESE_TEXTS = [
    ['读取删除日志失败', 'usnReadFailed'],
    ['变更日志发现', 'usnDeletedFound'],
    ['变更日志中暂无删除记录', 'usnNoRecords'],
];

// The key's text without its "{0}" and the colons and blanks standing right before it.
function textWithoutTarget(key) {
    return t(key).replace(/[:：\s]*\{0\}/g, '');
}

// The text after the first colon that has something after it, up to "·" or "..." or the end.
function extractProgressTarget(message) {
    const colon = message.indexOf(':');
    if (colon === -1 || colon === message.length - 1) return null;
    let rest = message.slice(colon + 1).replace(/^\s+/, '');
    const cuts = [rest.indexOf('·'), rest.indexOf('...')].filter((at) => at !== -1);
    if (cuts.length) rest = rest.slice(0, Math.min(...cuts));
    return rest.trim();
}

function decodeMachineMessage(message) {
    if (message.startsWith('MSG|')) {
        const fields = message.split('|');
        const key = fields[1];
        if (!key) return message;
        return tf(key, fields.slice(2));
    }
    if (message.startsWith('SCAN_COMPLETE|')) {
        const fields = message.split('|');
        if (fields.length < 6) return message;
        const kind = hasOwn(SCAN_COMPLETE_KINDS, fields[1]) ? SCAN_COMPLETE_KINDS[fields[1]] : null;
        if (!kind) return message;
        const counts = { recycle: fields[2], permanent: fields[3], total: fields[4] };
        return tf(
            kind.key,
            kind.counts.map((name) => counts[name])
        );
    }
    if (message.startsWith('PHASE|')) {
        const fields = message.split('|');
        if (fields.length < 3) return message;
        const [, key, target, detail = ''] = fields;
        if (!hasMessage(key)) return target || message;
        const text = tf(key, [target]);
        return detail ? text + ' — ' + detail : text;
    }
    return null;
}

function decodeProseMessage(message) {
    for (const [pattern, key, kind] of PROGRESS_PATTERNS) {
        const match = pattern.exec(message);
        if (!match) continue;
        if (kind === 'numbers') return tf(key, match.slice(1));
        if (kind === 'target') {
            const target = extractProgressTarget(message);
            if (target !== null) return tf(key, [target]);
        }
        return textWithoutTarget(key);
    }
    return null;
}

function parseScanCompleteMessage(message) {
    if (message == null || message === '') return message;
    const text = String(message);
    if (text === 'cancelled') return t('statusCancelled');
    if (text === 'paused') return t('statusPaused');
    if (text === 'resumed') return t('statusRunning');

    const machine = decodeMachineMessage(text);
    if (machine !== null) return machine;

    for (const [fragment, key] of LEGACY_CHINESE_TEXTS) {
        if (text.includes(fragment)) return t(key);
    }

    const prose = decodeProseMessage(text);
    if (prose !== null) return prose;

    for (const [exact, key] of EXACT_PROGRESS_TEXTS) {
        if (text.startsWith(exact)) return t(key);
    }
    return text;
}

// Default task names ("Scan <date>", "扫描 <date>") read in the current language.
function translateTaskName(name) {
    if (name == null || name === '') return name;
    const match = /^(?:Scan|扫描)\s+([\s\S]+)$/.exec(String(name));
    return match ? tf('scanNameFormat', [match[1]]) : name;
}

// ---------------------------------------------------------------------------------------------------------------
// The shell's page interface

function bridgeShell() {
    const shell = globalThis.quillmarShell;
    return shell && typeof shell === 'object' ? shell : null;
}

function mockInvoke(cmd) {
    switch (cmd) {
    case 'list_devices':
        return [{ id: 'demo0', name: 'Demo Disk', path: '\\\\.\\PhysicalDrive0', sizeBytes: 0 }];
    case 'list_tasks':
        return [];
    case 'get_config':
        return {};
    case 'check_app_update_cmd':
        return {
            currentVersion: '1.0.0',
            latestVersion: '1.0.0',
            updateAvailable: false,
            downloadUrl: '',
            installerName: '',
        };
    default:
        return null;
    }
}

function invoke(cmd, args) {
    const shell = bridgeShell();
    if (shell && typeof shell.invoke === 'function') return shell.invoke(cmd, args || {});
    console.warn('No command bridge; answering from the page', cmd, args);
    return Promise.resolve(mockInvoke(cmd, args));
}

async function openExternalUrl(url) {
    const shell = bridgeShell();
    if (shell && typeof shell.openUrl === 'function') {
        try {
            await shell.openUrl(url);
            return;
        } catch (e) {
            console.warn('Opening the link through the shell failed', e);
        }
    }
    window.open(url, '_blank', 'noopener,noreferrer');
}

// ---------------------------------------------------------------------------------------------------------------
// Theme and language

function applyTheme() {
    if (currentTheme === 'light') document.documentElement.setAttribute('data-theme', 'light');
    else document.documentElement.removeAttribute('data-theme');
    updateThemeCheckmarks();
}

function setTheme(theme) {
    const next = theme === 'light' ? 'light' : 'dark';
    if (next === currentTheme) return;
    currentTheme = next;
    storeSetting('quillmaren-theme', next);
    applyTheme();
}

function updateThemeCheckmarks() {
    $all('#submenu-theme .check-mark').forEach((mark) => {
        mark.textContent = '';
    });
    const mark = document.getElementById('check-theme-' + currentTheme);
    if (mark) mark.textContent = '✓';
}

function uiLocaleCode() {
    return currentLang === 'cn' ? 'zh' : 'en';
}

async function syncBackendLocale() {
    try {
        await invoke('set_ui_locale', { locale: uiLocaleCode() });
    } catch (e) {
        // The program keeps its previous language.
    }
}

function setLanguage(lang) {
    if (lang === currentLang) return;
    currentLang = lang;
    storeSetting('quillmaren-lang', lang);
    applyLanguage();
    syncBackendLocale();
}

function applyLanguage() {
    document.documentElement.lang = currentLang === 'cn' ? 'zh-CN' : 'en';
    document.title = t('appName');

    const destinationHint = $('#recover-dest-hint');
    const keepsWarning = (element) => element === destinationHint && element.classList.contains('warn');
    $all('[data-i18n]').forEach((element) => {
        if (!keepsWarning(element)) element.textContent = t(element.getAttribute('data-i18n'));
    });
    $all('[data-i18n-opt]').forEach((element) => {
        element.textContent = t(element.getAttribute('data-i18n-opt'));
    });
    $all('[data-i18n-html]').forEach((element) => {
        element.innerHTML = t(element.getAttribute('data-i18n-html'));
    });
    $all('[data-i18n-placeholder]').forEach((element) => {
        element.setAttribute('placeholder', t(element.getAttribute('data-i18n-placeholder')));
    });
    $all('[data-i18n-title]').forEach((element) => {
        element.setAttribute('title', t(element.getAttribute('data-i18n-title')));
    });

    $all('#submenu-language .check-mark').forEach((mark) => {
        mark.textContent = '';
    });
    const languageMark = document.getElementById(currentLang === 'cn' ? 'check-cn' : 'check-en');
    if (languageMark) languageMark.textContent = '✓';
    updateThemeCheckmarks();

    callIfDefined('refreshVisibleTreeLabels');
    callIfDefined('refreshVisibleFileBadges');

    // Texts made by script that carry no attribute.
    const treePlaceholder = $('#dir-tree > p.muted');
    if (treePlaceholder) treePlaceholder.textContent = t('selectTaskTree');
    const previewTitle = $('#preview-area .preview-empty-title');
    if (previewTitle) {
        previewTitle.textContent = t('selectFilePreview');
    } else {
        // A preview's own texts (loading, failure, messages) are not the placeholder.
        const previewPlaceholder = $('#preview-area > p.muted:not(.preview-status)');
        if (previewPlaceholder) previewPlaceholder.textContent = t('selectFilePreview');
    }
    if (destinationHint && !destinationHint.classList.contains('warn')) {
        destinationHint.textContent = t('recoverDestHint');
    }

    loadTasks();
}

// ---------------------------------------------------------------------------------------------------------------
// Platform, service and the administrator tip

async function initPlatform() {
    try {
        const answer = await invoke('get_platform', {});
        if (typeof answer === 'string' && answer) platform = answer;
    } catch (e) {
        // The platform stays as it was.
    }
    if (platform === 'windows') return;
    const volumeOption = $('#source-type option[value="volume"]');
    if (volumeOption) volumeOption.remove();
    const hint = $('#source-hint');
    if (hint) hint.textContent = t('linuxHint');
}

async function updateHomeAdminTip() {
    const tip = $('.home-admin-tip');
    if (!tip) return;
    let elevated = false;
    try {
        elevated = (await invoke('is_elevated', {})) === true;
    } catch (e) {
        elevated = false;
    }
    tip.classList.toggle('hidden', elevated);
}

async function checkServiceAndTip() {
    try {
        const status = await invoke('get_vesko_service_status', {});
        if (status && status.available === true) updateHomeAdminTip();
        else await invoke('ensure_vesko_service_cmd', {});
    } catch (e) {
        // Without the service the tip below still tells the user what is missing.
    }
    await updateHomeAdminTip();
}

// ---------------------------------------------------------------------------------------------------------------
// Views and menus

function showView(name) {
    $all('.view').forEach((view) => view.classList.remove('active'));
    $all('.nav').forEach((button) => button.classList.toggle('active', button.getAttribute('data-view') === name));
    const view = document.getElementById('view-' + name);
    if (view) view.classList.add('active');
    const content = $('main.content');
    if (content) content.setAttribute('data-active-view', name);
    // A finished scan's banner goes; a finished recovery's outcome stays until it is closed.
    const panel = $('#scan-progress');
    const finishedScan = panel && panel.classList.contains('done') && !panel.classList.contains('recover-outcome');
    if (name === 'results' && finishedScan) hideScanProgress();
}

function isResultsViewActive() {
    const button = $('.nav[data-view="results"]');
    return Boolean(button && button.classList.contains('active'));
}

function closeAllMenus() {
    $all('.menu-dropdown').forEach((dropdown) => dropdown.classList.remove('open'));
    activeMenu = null;
}

function openMenu(name) {
    closeAllMenus();
    const dropdown = document.getElementById('menu-' + name);
    if (!dropdown) return;
    dropdown.classList.add('open');
    activeMenu = name;
}

function runMenuAction(action) {
    switch (action) {
    case 'about':
        callIfDefined('showAboutDialog');
        break;
    case 'visit-website':
        openExternalUrl(PRODUCT_PAGE_URL);
        break;
    case 'load-scan':
        callIfDefined('loadScanInfo');
        break;
    case 'save-scan':
        callIfDefined('saveScanInfo');
        break;
    default:
        break;
    }
}

function closeEnclosingDialog(element) {
    const dialog = element.closest('dialog, .modal-dialog');
    if (!dialog) return;
    if (typeof dialog.close === 'function') dialog.close();
    else dialog.classList.add('hidden');
}

function bindMenus() {
    $all('.menu-item[data-menu]').forEach((item) => {
        const name = item.getAttribute('data-menu');
        item.addEventListener('click', (event) => {
            event.stopPropagation();
            if (activeMenu === name) closeAllMenus();
            else openMenu(name);
        });
        item.addEventListener('mouseenter', () => {
            if (activeMenu && activeMenu !== name) openMenu(name);
        });
    });
    $all('.menu-dropdown [data-action]').forEach((entry) => {
        entry.addEventListener('click', (event) => {
            event.stopPropagation();
            closeAllMenus();
            runMenuAction(entry.getAttribute('data-action'));
        });
    });
    $all('#submenu-theme [data-theme]').forEach((item) => {
        item.addEventListener('click', (event) => {
            event.stopPropagation();
            setTheme(item.getAttribute('data-theme'));
            closeAllMenus();
        });
    });
    $all('#submenu-language [data-lang]').forEach((item) => {
        item.addEventListener('click', (event) => {
            event.stopPropagation();
            setLanguage(item.getAttribute('data-lang'));
            closeAllMenus();
        });
    });
    document.addEventListener('click', () => closeAllMenus());
    $all('.dialog-close').forEach((button) => button.addEventListener('click', () => closeEnclosingDialog(button)));
}

function bindNavigation() {
    $all('.nav[data-view]').forEach((button) => {
        button.addEventListener('click', () => showView(button.getAttribute('data-view')));
    });
    $all('#view-home .card').forEach((card) => {
        card.addEventListener('click', () => {
            showView('scan');
            const mode = card.getAttribute('data-mode');
            $('#scan-mode').value = mode === 'deep' || mode === 'folder' ? mode : 'quick';
            updateSourceUi();
        });
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Scan wizard and source picker

function sourceHintKey(sourceType, deep) {
    switch (sourceType) {
    case 'volume':
        return deep ? 'hintVolumeDeep' : 'hintVolumeQuick';
    case 'device':
        return deep ? 'hintDeviceDeep' : 'hintDeviceQuick';
    case 'image':
        return 'hintImage';
    default:
        return deep ? 'hintFolderDeep' : 'hintFolderQuick';
    }
}

function updateSourceUi() {
    const modeSelect = $('#scan-mode');
    const typeSelect = $('#source-type');
    if (!modeSelect || !typeSelect) return;
    if (modeSelect.value === 'folder') typeSelect.value = 'folder';
    const sourceType = typeSelect.value;
    const picksDevice = sourceType === 'volume' || sourceType === 'device';
    const devicePicker = $('#device-picker');
    const pathPicker = $('#path-picker');
    if (devicePicker) devicePicker.classList.toggle('hidden', !picksDevice);
    if (pathPicker) pathPicker.classList.toggle('hidden', picksDevice);
    const hint = $('#source-hint');
    if (hint) hint.textContent = t(sourceHintKey(sourceType, modeSelect.value === 'deep'));
}

function selectedVolumeDevice() {
    const select = $('#device-list');
    const value = select ? select.value : '';
    if (!value) return null;
    return deviceEntries.find((entry) => entry.path === value || entry.rawPath === value) || null;
}

function isRemovableEntry(dev) {
    return dev.isRemovable === true || dev.driveType === 'Removable';
}

// Removable and exFAT volumes are scanned through the raw volume path, bypassing the directory layer.
function volumeUsesRawScan(dev) {
    if (!dev) return false;
    if (isRemovableEntry(dev)) return true;
    return String(dev.filesystem || '')
        .toUpperCase()
        .includes('EXFAT');
}

// Local NTFS volumes are scanned as folders, so the results show the volume's own directory tree.
function volumeUsesNtfsFolderScan(dev) {
    if (!dev) return false;
    return String(dev.filesystem || '')
        .toUpperCase()
        .includes('NTFS');
}

function updateFatHint() {
    const hint = $('#source-hint');
    const typeSelect = $('#source-type');
    if (!hint || !$('#device-list') || !typeSelect || typeSelect.value !== 'volume') return;
    updateSourceUi();
    const dev = selectedVolumeDevice();
    if (!dev) return;
    const fs = String(dev.filesystem || '').toUpperCase();
    const deep = $('#scan-mode').value === 'deep';
    let key = null;
    if (isRemovableEntry(dev)) key = deep ? 'hintUsbDeep' : 'hintUsbQuick';
    else if (fs.includes('FAT32') || fs.includes('FAT16') || fs === 'FAT') key = 'hintFat';
    else if (fs.includes('EXFAT')) key = deep ? 'hintExfatDeep' : 'hintExfatQuick';
    else if (fs.includes('NTFS')) key = deep ? 'hintNtfsDeep' : 'hintNtfsQuick';
    if (key) hint.textContent = t(key);
}

// Volume labels in Chinese characters are left out of the list in both languages.
function cleanDeviceName(name) {
    const text = name == null ? '' : String(name);
    const cleaned = text.replace(/[\u4E00-\u9FFF\u3000-\u303F\uFF00-\uFFEF]/g, '').trim();
    return cleaned || text;
}

function deviceOption(d) {
    const value = volumeUsesRawScan(d) && d.rawPath ? d.rawPath : d.path;
    const size = formatSize(d.sizeBytes);
    const label = cleanDeviceName(d.name) + (size && size !== '—' ? ' (' + size + ')' : '');
    return (
        '<option value="' + escapeAttr(value) + '" data-mount="' + escapeAttr(d.path) + '">' + escapeHtml(label) +
        '</option>'
    );
}

function singleOption(text) {
    return '<option value="">' + escapeHtml(text) + '</option>';
}

// One line of text for each refused entry of the device list, or nothing.
function showRefusedDrives(refused) {
    const box = $('#device-refusals');
    if (!box) return;
    box.replaceChildren(
        ...refused.map((entry) => {
            const line = document.createElement('p');
            line.textContent = String(entry.name == null ? '' : entry.name);
            return line;
        })
    );
    box.classList.toggle('hidden', refused.length === 0);
}

async function loadDevices(enriched = true) {
    const select = $('#device-list');
    if (!select) return;
    // Answers of the device listing can overtake each other; only the latest request fills the list.
    const generation = ++deviceLoadGeneration;
    select.innerHTML = singleOption(t('loadingDisks'));
    let answer;
    try {
        answer = await invoke(enriched ? 'list_devices_enriched' : 'list_devices', {});
    } catch (e) {
        if (generation !== deviceLoadGeneration) return;
        deviceEntries = [];
        showRefusedDrives([]);
        select.innerHTML = singleOption(t('errorPrefix') + errorText(e));
        return;
    }
    if (generation !== deviceLoadGeneration) return;
    const listed = Array.isArray(answer) ? answer.filter((entry) => entry && typeof entry === 'object') : [];
    // Registered drives the program had to leave out come after the sources as entries of their own kind, named by
    // what was left out and why: they are said under the list and never offered as sources.
    const entries = listed.filter((d) => d.kind !== 'refused');
    showRefusedDrives(listed.filter((d) => d.kind === 'refused'));
    const groups = [
        ['usbStorage', entries.filter((d) => d.kind === 'volume' && d.isRemovable === true)],
        ['localDisks', entries.filter((d) => d.kind === 'volume' && d.isRemovable !== true)],
        ['physicalDisks', entries.filter((d) => d.kind === 'physical')],
    ];
    let html = groups
        .filter(([, members]) => members.length > 0)
        .map(
            ([key, members]) =>
                '<optgroup label="' + escapeAttr(t(key)) + '">' + members.map(deviceOption).join('') + '</optgroup>'
        )
        .join('');
    if (!html && entries.length > 0) html = entries.map(deviceOption).join('');
    if (!html) html = singleOption(t('noDisksFound'));
    select.innerHTML = html;
    deviceEntries = entries;
    updateFatHint();
}

async function browseSourcePath() {
    const typeSelect = $('#source-type');
    const sourceType = typeSelect.value;
    let path;
    try {
        path = await invoke(sourceType === 'image' ? 'pick_image_file' : 'pick_folder', {});
    } catch (e) {
        return;
    }
    if (typeof path !== 'string' || !path) return;
    $('#source-path').value = path;
    if (sourceType !== 'image') {
        typeSelect.value = 'folder';
        updateSourceUi();
    }
}

function defaultTaskName() {
    return tf('scanNameFormat', [new Date().toLocaleString()]);
}

// The request the program expects for the wizard's choice: NTFS volumes as folder scans of their mount path,
// every other volume as a volume scan of its raw path.
function buildScanRequest() {
    const mode = $('#scan-mode').value;
    let sourceType = $('#source-type').value;
    const picksDevice = sourceType === 'device' || sourceType === 'volume';
    let source = picksDevice ? $('#device-list').value : $('#source-path').value.trim();
    if (!source) return null;
    if (sourceType === 'volume') {
        const dev = selectedVolumeDevice();
        const select = $('#device-list');
        const option = select.options[select.selectedIndex];
        const mount = dev ? dev.path || '' : (option && option.getAttribute('data-mount')) || '';
        if (dev && volumeUsesNtfsFolderScan(dev) && mount) {
            source = mount;
            sourceType = 'folder';
        } else if (mount.endsWith(':\\') && !source.startsWith('\\\\.\\')) {
            source = '\\\\.\\' + mount.charAt(0).toUpperCase() + ':';
        }
    }
    const name = $('#task-name').value.trim() || defaultTaskName();
    return { name, mode, sourceType, source, allowSystem: true };
}

async function startScanFromWizard(event) {
    event.preventDefault();
    const request = buildScanRequest();
    if (!request) {
        window.alert(t('alertSelectSource'));
        return;
    }
    userTrackedTaskId = null;
    beginTrackingScan(null);
    applyScanProgress(0, t('creatingTask'));
    let taskId;
    try {
        taskId = await invoke('start_scan', { request });
    } catch (e) {
        if (!isRecoverInProgress()) $('#progress-text').textContent = tf('scanFailed', [errorText(e)]);
        stopScanPolling();
        return;
    }
    selectedTaskId = taskId;
    beginTrackingScan(taskId);
    applyScanProgress(0, t('startingScan'));
    showView('tasks');
    startScanPolling();
    loadTasks();
    syncProgressFromTasks();
}

function currentFolder() {
    return typeof currentFolderNode === 'undefined' ? null : currentFolderNode;
}

function syncRecoverBarForListing() {
    const files = globalThis.filesInFolder;
    const count = Array.isArray(files) ? files.length : 0;
    const folder = currentFolder();
    const deleted = folder ? Number(folder.deletedFileCount) || 0 : 0;
    callIfDefined('syncRecoverBarForFolder', count, deleted);
}

async function browseRecoverDestination() {
    let path;
    try {
        path = await invoke('pick_save_folder', {});
    } catch (e) {
        window.alert(tf('selectFolderFailed', [errorText(e)]));
        return;
    }
    if (typeof path !== 'string' || !path) return;
    $('#recover-dest').value = path;
    syncRecoverBarForListing();
}

function bindWizard() {
    $('#scan-mode').addEventListener('change', () => {
        if ($('#scan-mode').value === 'folder') $('#source-type').value = 'folder';
        updateSourceUi();
    });
    $('#source-type').addEventListener('change', () => updateSourceUi());
    $('#device-list').addEventListener('change', () => updateFatHint());
    $('#refresh-devices').addEventListener('click', () => loadDevices(true));
    $('#browse-path').addEventListener('click', () => browseSourcePath());
    $('#scan-form').addEventListener('submit', (event) => startScanFromWizard(event));
    $('#browse-recover').addEventListener('click', () => browseRecoverDestination());
    $('#recover-dest').addEventListener('input', () => syncRecoverBarForListing());
}

// ---------------------------------------------------------------------------------------------------------------
// Task list

function isActiveScanStatus(status) {
    return ACTIVE_TASK_STATUSES.has(status);
}

function isTerminalStatus(status) {
    return TERMINAL_TASK_STATUSES.has(status);
}

function rememberFinishedTasks(tasks) {
    for (const task of tasks) if (task.id && isTerminalStatus(task.status)) finishedTaskIds.add(task.id);
}

const STATUS_LABEL_KEYS = {
    running: 'statusRunning',
    paused: 'statusPaused',
    pending: 'statusPending',
    completed: 'statusCompleted',
    failed: 'statusFailed',
    cancelled: 'statusCancelled',
};

function statusLabel(status) {
    return hasOwn(STATUS_LABEL_KEYS, status) ? t(STATUS_LABEL_KEYS[status]) : status;
}

// A scan that ran to its end with only part of what its source holds (a tool stopped early) says so, never that it
// completed.
function isPartialScan(status, message) {
    return status === 'completed' && typeof message === 'string' && message.startsWith('MSG|scanPartial|');
}

function followedTaskId() {
    return userTrackedTaskId || activeScanTaskId;
}

function taskButton(attribute, taskId, label, style) {
    return (
        '<button type="button" class="btn small ' + style + '" ' + attribute + '="' + escapeAttr(taskId) + '">' +
        escapeHtml(label) + '</button>'
    );
}

function taskRowHtml(task) {
    const id = task.id == null ? '' : String(task.id);
    const status = task.status == null ? '' : String(task.status);
    const message = task.message == null ? '' : String(task.message);
    const progress = typeof task.progress === 'number' && Number.isFinite(task.progress) ? task.progress : 0;
    const tracked = id !== '' && id === followedTaskId();
    const actions = [];
    if (status === 'running') actions.push(taskButton('data-pause', id, t('pause'), 'secondary'));
    if (status === 'paused') actions.push(taskButton('data-resume', id, t('resume'), 'secondary'));
    if (!isTerminalStatus(status)) actions.push(taskButton('data-cancel', id, t('stopBtn'), 'danger'));
    actions.push(taskButton('data-open', id, t('btnViewResults'), 'primary'));
    return (
        '<tr data-task-id="' + escapeAttr(id) + '"' + (tracked ? ' class="tracked-task"' : '') + ' title="' +
        escapeAttr(t('clickToTrack')) + '">' +
        '<td><span class="track-dot' + (tracked ? ' active' : '') + '"></span>' +
        escapeHtml(translateTaskName(task.name == null ? '' : String(task.name))) + '</td>' +
        '<td>' + escapeHtml(task.mode) + '</td>' +
        (isPartialScan(status, message)
            ? '<td class="status-partial">' + escapeHtml(t('scanIncomplete')) + '</td>'
            : '<td class="status-' + escapeAttr(status) + '">' + escapeHtml(statusLabel(status)) + '</td>') +
        '<td>' + Math.round(progress * 100) + '%</td>' +
        '<td class="task-message" title="' + escapeAttr(message) + '">' +
        escapeHtml(truncateMsg(parseScanCompleteMessage(message))) + '</td>' +
        '<td><div class="task-actions">' + actions.join('') + '</div></td>' +
        '</tr>'
    );
}

function resultTaskOptionHtml(value, text) {
    return '<option value="' + escapeAttr(value) + '">' + escapeHtml(text) + '</option>';
}

function rebuildResultTaskSelect(tasks) {
    const select = $('#result-task');
    if (!select) return;
    const keep = selectedTaskId || select.value;
    select.innerHTML =
        resultTaskOptionHtml('', t('selectTask')) +
        tasks.map((task) => resultTaskOptionHtml(task.id, translateTaskName(task.name))).join('');
    if (keep && Array.from(select.options).some((option) => option.value === keep)) {
        select.value = keep;
        selectedTaskId = keep;
    }
}

// Adds an option for a task the selector does not list yet and selects it.
function ensureResultTaskOption(taskId, labelKey) {
    const select = $('#result-task');
    if (!select || !taskId) return;
    if (!Array.from(select.options).some((option) => option.value === taskId)) {
        select.insertAdjacentHTML('beforeend', resultTaskOptionHtml(taskId, t(labelKey)));
    }
    select.value = taskId;
}

async function loadTasks() {
    const body = $('#tasks-body');
    let tasks;
    try {
        tasks = await invoke('list_tasks', {});
    } catch (e) {
        if (body) body.innerHTML = '<tr><td colspan="6" class="muted">' + escapeHtml(errorText(e)) + '</td></tr>';
        return;
    }
    const list = Array.isArray(tasks) ? tasks.filter((task) => task && typeof task === 'object') : [];
    rememberFinishedTasks(list);
    if (body) body.innerHTML = list.map(taskRowHtml).join('');
    rebuildResultTaskSelect(list);
    bindTaskButtons();
}

async function runTaskCommand(command, taskId) {
    activeScanTaskId = taskId;
    try {
        await invoke(command, { taskId });
    } catch (e) {
        return;
    }
    loadTasks();
}

function openTaskResults(taskId) {
    selectedTaskId = taskId;
    const select = $('#result-task');
    if (select) select.value = taskId;
    showView('results');
    callIfDefined('loadFileTree');
}

function bindTaskButtons() {
    const commands = [
        ['data-pause', 'pause_task'],
        ['data-resume', 'resume_task'],
        ['data-cancel', 'cancel_task'],
    ];
    for (const [attribute, command] of commands) {
        $all('#tasks-body [' + attribute + ']').forEach((button) => {
            button.addEventListener('click', (event) => {
                event.stopPropagation();
                runTaskCommand(command, button.getAttribute(attribute));
            });
        });
    }
    $all('#tasks-body [data-open]').forEach((button) => {
        button.addEventListener('click', (event) => {
            event.stopPropagation();
            openTaskResults(button.getAttribute('data-open'));
        });
    });
    $all('#tasks-body tr[data-task-id]').forEach((row) => {
        row.addEventListener('click', (event) => {
            if (event.target.closest('button')) return;
            selectTrackedTask(row.getAttribute('data-task-id'));
        });
    });
}

function updateTrackedTaskHighlight() {
    const followed = followedTaskId();
    $all('#tasks-body tr[data-task-id]').forEach((row) => {
        const tracked = row.getAttribute('data-task-id') === followed;
        row.classList.toggle('tracked-task', tracked);
        const dot = row.querySelector('.track-dot');
        if (dot) dot.classList.toggle('active', tracked);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// The progress panel

function setProgressFill(fraction) {
    const fill = $('#progress-fill');
    if (fill) fill.style.width = (fraction * 100).toFixed(2) + '%';
}

function setDismissVisible(visible) {
    const dismiss = $('#dismiss-progress');
    if (dismiss) dismiss.classList.toggle('hidden', !visible);
}

function isRecoverInProgress() {
    return recoverInProgress || Boolean(activeRecoverJobId);
}

// Shows the panel for a scan that starts being followed, at 0. A recovery keeps the panel to itself.
function resetPanelForScan() {
    if (isRecoverInProgress()) return;
    const panel = $('#scan-progress');
    clearRecoverOutcome();
    panel.classList.remove('hidden', 'done', 'indeterminate');
    setDismissVisible(false);
    const fill = $('#progress-fill');
    if (fill) fill.style.width = '0%';
}

function showScanPanel() {
    if (isRecoverInProgress()) return;
    $('#scan-progress').classList.remove('hidden');
}

function resetScanProgressState() {
    activeTaskStatus = 'running';
    lastScanProgress = 0;
    lastScanMessage = '';
    progressAnimTarget = 0;
    progressAnimCurrent = 0;
    scanProgressStartedAt = Date.now();
}

function selectTrackedTask(taskId) {
    if (!taskId) return;
    userTrackedTaskId = taskId;
    activeScanTaskId = taskId;
    selectedTaskId = taskId;
    lastScanProgress = 0;
    lastScanMessage = '';
    progressAnimTarget = 0;
    progressAnimCurrent = 0;
    scanProgressStartedAt = Date.now();
    resetPanelForScan();
    ensureResultTaskOption(taskId, 'trackingTask');
    updateTrackedTaskHighlight();
    startProgressAnimation();
    startScanPolling();
}

function beginTrackingScan(taskId) {
    if (taskId) {
        activeScanTaskId = taskId;
        selectedTaskId = taskId;
        ensureResultTaskOption(taskId, 'currentScan');
    }
    resetScanProgressState();
    resetPanelForScan();
    startProgressAnimation();
}

function isScanRunningForTask(taskId) {
    return Boolean(taskId) && taskId === activeScanTaskId && isActiveScanStatus(activeTaskStatus);
}

function stopProgressAnimation() {
    if (progressAnimFrame !== null) cancelAnimationFrame(progressAnimFrame);
    progressAnimFrame = null;
}

// One step per display frame: approach the target, then creep a little past it so a long phase still moves,
// never beyond 0.03 above the reported progress or 0.965 in all.
function startProgressAnimation() {
    stopProgressAnimation();
    const step = () => {
        const running = activeTaskStatus === 'running' || activeTaskStatus === 'pending';
        if (running && !isRecoverInProgress()) {
            if (progressAnimCurrent < progressAnimTarget) {
                const gap = progressAnimTarget - progressAnimCurrent;
                progressAnimCurrent = Math.min(progressAnimTarget, progressAnimCurrent + Math.max(0.0006, 0.08 * gap));
            } else {
                const creepLimit = Math.min(0.965, progressAnimTarget + 0.03);
                if (progressAnimTarget >= 0.08 && progressAnimCurrent < creepLimit) {
                    progressAnimCurrent = Math.min(creepLimit, progressAnimCurrent + 0.0002);
                }
            }
            setProgressFill(progressAnimCurrent);
            $('#scan-progress').classList.remove('indeterminate');
        }
        progressAnimFrame = requestAnimationFrame(step);
    };
    progressAnimFrame = requestAnimationFrame(step);
}

function applyScanProgress(progress, message) {
    if (isRecoverInProgress()) return;
    if (message) $('#progress-text').textContent = parseScanCompleteMessage(message);
    if (typeof progress !== 'number' || !Number.isFinite(progress)) return;
    // A fall of more than 0.05 is a restart of the count; a smaller one is stale and ignored. The bar's target
    // only grows, so the bar never moves back while the same task is followed.
    if (progress < lastScanProgress - 0.05) lastScanProgress = 0;
    if (progress >= lastScanProgress || progress >= 0.99) {
        lastScanProgress = progress;
        progressAnimTarget = Math.max(progressAnimTarget, progress);
        $('#scan-progress').classList.remove('indeterminate');
    }
}

function formatScanDuration(seconds) {
    const value = Number(seconds);
    const s = Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
    const minutes = Math.floor(s / 60);
    const rest = s % 60;
    if (minutes === 0) return rest + 's';
    return minutes + 'm ' + String(rest).padStart(2, '0') + 's';
}

function updateScanStatsCompact(message) {
    const stats = $('#scan-stats-compact');
    if (!stats) return;
    const text = message || $('#progress-text').textContent || '';
    const items = ['<span>' + escapeHtml(t('scanStatCompleted')) + '</span>'];
    const found = /\d[\d,]*/.exec(text);
    if (found) items.push('<span>' + escapeHtml(t('scanStatFound')) + ' <b>' + escapeHtml(found[0]) + '</b></span>');
    const seconds = scanProgressStartedAt > 0 ? Math.floor((Date.now() - scanProgressStartedAt) / 1000) : 0;
    if (seconds > 0) {
        items.push(
            '<span>' + escapeHtml(t('scanStatDuration')) + ' <b>' + escapeHtml(formatScanDuration(seconds)) +
            '</b></span>'
        );
    }
    stats.innerHTML = items.join('');
    stats.classList.remove('hidden');
}

// The banner's heading tells how the scan ended.
function completionHeading(status, message) {
    if (status === 'failed') return t('statusFailed');
    if (status === 'cancelled') return t('scanCancelled');
    if (isPartialScan(status, message)) return t('scanIncomplete');
    return t('scanComplete');
}

function easeFillToFull() {
    stopProgressAnimation();
    const start = progressAnimCurrent;
    const startedAt = performance.now();
    const step = () => {
        const u = Math.min(1, (performance.now() - startedAt) / COMPLETION_EASING_MS);
        progressAnimCurrent = start + (1 - start) * (1 - Math.pow(1 - u, 3));
        if (u < 1) {
            setProgressFill(progressAnimCurrent);
            progressAnimFrame = requestAnimationFrame(step);
            return;
        }
        progressAnimFrame = null;
        $('#progress-fill').style.width = '100%';
        if (isResultsViewActive()) callIfDefined('refreshFolderList');
    };
    progressAnimFrame = requestAnimationFrame(step);
}

function showCompletedProgress(message, finalStatus) {
    if (isRecoverInProgress()) return;
    const panel = $('#scan-progress');
    if (isResultsViewActive()) {
        progressAnimTarget = 1;
        lastScanProgress = 1;
        stopProgressAnimation();
        stopScanPolling();
        hideScanProgress();
        callIfDefined('refreshFolderList');
        return;
    }
    const textElement = $('#progress-text');
    // A banner shown again keeps its detail instead of nesting its own heading.
    const shownText = panel.classList.contains('done') ? textElement.title : textElement.textContent;
    panel.classList.remove('hidden', 'indeterminate');
    panel.classList.add('done');
    progressAnimTarget = 1;
    lastScanProgress = 1;
    const detail = message ? parseScanCompleteMessage(message) : shownText || t('scanComplete');
    const heading = completionHeading(finalStatus || activeTaskStatus, message);
    textElement.textContent = detail && detail !== heading ? heading + ' — ' + detail : heading;
    textElement.title = detail;
    updateScanStatsCompact(detail);
    setDismissVisible(true);
    stopScanPolling();
    easeFillToFull();
}

function syncScanProgressPanel(status, taskId, message) {
    if (isRecoverInProgress()) return;
    if (isTerminalStatus(status)) {
        if (!taskId || taskId === activeScanTaskId) {
            showCompletedProgress(message, status);
            stopScanPolling();
        }
        return;
    }
    if (isActiveScanStatus(status)) {
        clearRecoverOutcome();
        $('#scan-progress').classList.remove('hidden', 'done');
        setDismissVisible(false);
    }
}

function hideScanProgress() {
    stopProgressAnimation();
    recoverInProgress = false;
    activeRecoverJobId = null;
    recoverPaused = false;
    lastRecoverProgress = 0;
    callIfDefined('setRecoverButtonsDisabled', false);
    const controls = $('#recover-controls');
    if (controls) controls.classList.add('hidden');
    const pause = $('#recover-pause');
    if (pause) pause.classList.remove('hidden');
    const resume = $('#recover-resume');
    if (resume) resume.classList.add('hidden');
    const result = $('#recover-result');
    if (result) {
        result.textContent = '';
        result.classList.add('hidden');
        result.classList.remove('warn');
    }
    const panel = $('#scan-progress');
    panel.classList.add('hidden');
    panel.classList.remove('done', 'stopped', 'refused', 'recover-outcome');
    panel.removeAttribute('data-mode');
    setDismissVisible(false);
    const fill = $('#progress-fill');
    if (fill) fill.style.width = '0%';
    const text = $('#progress-text');
    text.textContent = '';
    text.removeAttribute('title');
    const stats = $('#scan-stats-compact');
    if (stats) {
        stats.innerHTML = '';
        stats.classList.add('hidden');
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Following scans through events and polling

function parseProgressEvent(ev) {
    const payload = eventPayload(ev);
    return {
        taskId: payload.taskId,
        progress: payload.progress,
        message: payload.message,
        status: payload.status,
    };
}

function eventPayload(ev) {
    const payload = ev && typeof ev === 'object' && 'payload' in ev ? ev.payload : ev;
    return payload && typeof payload === 'object' ? payload : {};
}

function tasksNeedTableRefresh(tasks) {
    if (!Array.isArray(tasks)) return false;
    if (tasks.length !== lastTaskListLength) return true;
    return tasks.some((task) => {
        if (!lastTaskSnapshot.has(task.id)) return true;
        return lastTaskSnapshot.get(task.id) !== task.status && isTerminalStatus(task.status);
    });
}

function rememberTaskSnapshot(tasks) {
    lastTaskListLength = tasks.length;
    lastTaskSnapshot = new Map(tasks.map((task) => [task.id, task.status]));
}

function scheduleLoadTasksIfNeeded(tasks) {
    if (!tasksNeedTableRefresh(tasks)) return;
    rememberTaskSnapshot(tasks);
    scheduleLoadTasks();
}

// Bursts of events reload the table at most once per 400 ms.
function scheduleLoadTasks() {
    if (loadTasksThrottle !== null) return;
    loadTasksThrottle = setTimeout(() => {
        loadTasksThrottle = null;
        loadTasks();
    }, TASK_TABLE_RELOAD_DELAY_MS);
}

function shouldTrackTask(taskId) {
    if (userTrackedTaskId) return taskId === userTrackedTaskId;
    if (!activeScanTaskId) return true;
    if (taskId === activeScanTaskId) return true;
    return isTerminalStatus(activeTaskStatus);
}

function handleScanProgressEvent(p) {
    const taskId = p.taskId;
    if (!taskId || !shouldTrackTask(taskId)) return;
    // Late progress of a finished scan.
    if (finishedTaskIds.has(taskId) || (taskId === activeScanTaskId && isTerminalStatus(activeTaskStatus))) return;
    if (taskId !== activeScanTaskId) beginTrackingScan(taskId);
    if (!isTerminalStatus(activeTaskStatus)) activeTaskStatus = 'running';
    if (p.message) lastScanMessage = p.message;
    applyScanProgress(p.progress, p.message);
    scheduleLoadTasks();
}

function currentResultsTaskId() {
    const select = $('#result-task');
    return (select && select.value) || selectedTaskId;
}

function handleTaskStatusEvent(p) {
    const taskId = p.taskId;
    if (taskId && isTerminalStatus(p.status)) finishedTaskIds.add(taskId);
    if (!taskId || !shouldTrackTask(taskId)) return;
    if (taskId !== activeScanTaskId && isActiveScanStatus(p.status)) beginTrackingScan(taskId);
    if (p.status) activeTaskStatus = p.status;
    if (taskId !== activeScanTaskId && !isActiveScanStatus(p.status)) return;
    if (!isTerminalStatus(p.status)) {
        applyScanProgress(p.progress, p.message);
        syncScanProgressPanel(p.status, taskId, p.message);
        return;
    }
    callIfDefined('resetScanTreeRefreshState');
    stopScanPolling();
    stopProgressAnimation();
    showCompletedProgress(p.message, p.status);
    scheduleLoadTasks();
    selectedTaskId = taskId;
    ensureResultTaskOption(taskId, 'currentScan');
    if (currentResultsTaskId() === taskId) {
        Promise.resolve(callIfDefined('loadFileTree', { soft: true, preserveUi: true }))
            .then(() => callIfDefined('refreshFolderList'))
            .catch((e) => console.warn('Refreshing the results after the scan failed', e));
    }
}

// A stale message says nothing about where the scan is.
function isStaleMessage(message) {
    return !message || message === t('startingScan') || message === CHINESE_STARTING_SCAN;
}

function pollingText(task, status) {
    const message = task.message == null ? '' : String(task.message);
    const stale = isStaleMessage(message);
    if (status === 'running' && !stale) return message;
    if (status === 'pending') return t('startingScan');
    if (stale && lastScanMessage) return lastScanMessage;
    if (stale) return t('startingScan');
    return message || statusLabel(status);
}

function pollingProgress(task) {
    const reported = typeof task.progress === 'number' && Number.isFinite(task.progress) ? task.progress : 0;
    return Math.max(lastScanProgress, reported);
}

function showFollowedActive() {
    if (isRecoverInProgress()) return;
    $('#scan-progress').classList.remove('hidden');
    setDismissVisible(false);
}

function finishFollowedFromList(task) {
    stopScanPolling();
    activeTaskStatus = task.status;
    showCompletedProgress(task.message || statusLabel(task.status), task.status);
}

// One polling step; it also covers events that were missed.
async function syncProgressFromTasks() {
    let tasks;
    try {
        tasks = await invoke('list_tasks', {});
    } catch (e) {
        return;
    }
    if (!Array.isArray(tasks)) return;
    const list = tasks.filter((task) => task && typeof task === 'object');
    rememberFinishedTasks(list);
    // An answer asked for before a task's end arrived by event still shows it active; the panel has moved on.
    if (list.some((task) => finishedTaskIds.has(task.id) && !isTerminalStatus(task.status))) return;

    if (userTrackedTaskId) {
        const tracked = list.find((task) => task.id === userTrackedTaskId);
        if (!tracked) {
            userTrackedTaskId = null;
        } else {
            activeScanTaskId = tracked.id;
            if (isTerminalStatus(tracked.status)) {
                finishFollowedFromList(tracked);
                scheduleLoadTasks();
                return;
            }
            activeTaskStatus = tracked.status === 'pending' ? 'running' : tracked.status;
            if (isActiveScanStatus(tracked.status)) showFollowedActive();
            applyScanProgress(pollingProgress(tracked), pollingText(tracked, tracked.status));
            scheduleLoadTasksIfNeeded(list);
            return;
        }
    }

    const followed = list.find((task) => task.id === activeScanTaskId);
    const candidate =
        followed && isActiveScanStatus(followed.status)
            ? followed
            : list.find((task) => isActiveScanStatus(task.status));
    if (!candidate) {
        if (followed && isTerminalStatus(followed.status)) finishFollowedFromList(followed);
        else stopScanPolling();
        return;
    }
    if (candidate.id !== activeScanTaskId) beginTrackingScan(candidate.id);
    activeTaskStatus = candidate.status === 'pending' ? 'running' : candidate.status;
    showFollowedActive();
    applyScanProgress(pollingProgress(candidate), pollingText(candidate, candidate.status));
    scheduleLoadTasksIfNeeded(list);
}

function startScanPolling() {
    stopScanPolling();
    showScanPanel();
    syncProgressFromTasks();
    const interval = progressEventsAvailable ? POLL_INTERVAL_WITH_EVENTS_MS : POLL_INTERVAL_WITHOUT_EVENTS_MS;
    scanPollTimer = setInterval(syncProgressFromTasks, interval);
}

function stopScanPolling() {
    if (scanPollTimer !== null) clearInterval(scanPollTimer);
    scanPollTimer = null;
}

function optionalCount(value) {
    if (value == null) return undefined;
    const n = Number(value);
    return Number.isFinite(n) ? n : undefined;
}

// The task of a tree event while its scan is followed as running. For any other event only the visible deleted
// marks are refreshed: a full refresh would clear the tree's cache.
function runningTreeEventTask(p) {
    const taskId = p.taskId !== undefined ? p.taskId : p.task_id;
    if (!taskId) return null;
    if (isScanRunningForTask(taskId)) return taskId;
    callIfDefined('patchVisibleTreeDeletedMarks');
    return null;
}

function handleTreeLayerEvent(p) {
    const taskId = runningTreeEventTask(p);
    if (!taskId) return;
    const parentNodeId = p.parentNodeId !== undefined ? p.parentNodeId : p.parent_node_id;
    if (parentNodeId != null) {
        if (taskId === currentResultsTaskId()) callIfDefined('patchTreeLayer', taskId, Number(parentNodeId));
        return;
    }
    callIfDefined('scheduleTreeRefresh', taskId, true, optionalCount(p.indexed), { incrementalOnly: true });
}

function handleTreeUpdatedEvent(p) {
    const taskId = runningTreeEventTask(p);
    if (!taskId) return;
    callIfDefined('scheduleTreeRefresh', taskId, Boolean(p.priority), optionalCount(p.indexed), {
        incrementalOnly: true,
    });
}

function handleRecoverProgressEvent(p) {
    if (activeRecoverJobId && p.jobId && p.jobId !== activeRecoverJobId) return;
    callIfDefined('applyRecoverProgress', p);
}

// A job can finish before start_recover_files has answered; its result is then kept by job id until the answer
// names the job (waitRecoverJob).
function handleRecoverFinishedEvent(p) {
    const waiter = recoverWaiters.get(p.jobId);
    if (waiter) {
        recoverWaiters.delete(p.jobId);
        waiter(p.result);
    } else {
        keepEarlyRecoverResult(p.jobId, p.result);
    }
    if (p.jobId && p.jobId === activeRecoverJobId) callIfDefined('finishRecoverProgress', p.result);
}

// A failing handler must not break the bridge's delivery of later events.
function guardedHandler(name, handler) {
    return (ev) => {
        try {
            handler(ev);
        } catch (e) {
            console.error('Event handler failed', name, e);
        }
    };
}

// All of the page's event listeners are registered here, one after the other.
async function setupProgressListeners() {
    const shell = bridgeShell();
    if (!shell || typeof shell.listen !== 'function') {
        console.warn('No event listener: scan progress is followed by polling only');
        return;
    }
    const listen = (name, handler) => shell.listen(name, guardedHandler(name, handler));
    try {
        await listen('scan-progress', (ev) => handleScanProgressEvent(parseProgressEvent(ev)));
        progressEventsAvailable = true;
        await listen('scan-tree-layer-updated', (ev) => handleTreeLayerEvent(eventPayload(ev)));
        await listen('scan-tree-updated', (ev) => handleTreeUpdatedEvent(eventPayload(ev)));
        await listen('task-status', (ev) => handleTaskStatusEvent(parseProgressEvent(ev)));
        await listen('recover-progress', (ev) => handleRecoverProgressEvent(eventPayload(ev)));
        await listen('recover-finished', (ev) => handleRecoverFinishedEvent(eventPayload(ev)));
    } catch (e) {
        console.error('Failed to register progress listeners', e);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Results view: reset and toolbar

function showRecoverStrip() {
    const strip = $('#recover-bar');
    if (strip) strip.classList.remove('hidden');
}

function resetResultsUi() {
    selectedFileId = null;
    selectedTaskId = null;
    userTrackedTaskId = null;
    activeScanTaskId = null;
    activeTaskStatus = null;
    lastScanProgress = 0;
    lastScanMessage = '';
    const select = $('#result-task');
    if (select) select.innerHTML = resultTaskOptionHtml('', t('selectTask'));
    const tree = $('#dir-tree');
    if (tree) tree.innerHTML = '<p class="muted">' + escapeHtml(t('selectTaskTree')) + '</p>';
    const fileList = $('#file-list');
    if (fileList) fileList.innerHTML = '';
    callIfDefined('renderPreviewEmptyState');
    showRecoverStrip();
    callIfDefined('syncRecoverBarForFolder', 0, 0);
    const body = $('#tasks-body');
    if (body) body.innerHTML = '';
    const breadcrumb = $('#tree-breadcrumb');
    if (breadcrumb) breadcrumb.textContent = t('selectTaskTree');
    const count = $('#file-count');
    if (count) count.textContent = '';
    hideScanProgress();
    stopScanPolling();
}

// The tree's cache and load counter belong to the tree script; a task switch empties the one and advances the other
// so that a load still under way for the old task is dropped.
function resetTreeForTaskSwitch() {
    callIfDefined('clearLazyTreeCache');
    callIfDefined('resetFileListing');
    if (typeof fileTreeCache !== 'undefined') fileTreeCache = [];
    if (typeof fileTreeLoadGen !== 'undefined') fileTreeLoadGen += 1;
}

function onResultTaskChange() {
    selectedTaskId = $('#result-task').value || null;
    resetTreeForTaskSwitch();
    $('#file-list').innerHTML = '';
    selectedFileId = null;
    if (globalThis.checkedFileIds instanceof Set) globalThis.checkedFileIds.clear();
    callIfDefined('renderPreviewEmptyState');
    $('#tree-breadcrumb').textContent = t('selectTaskTree');
    showRecoverStrip();
    callIfDefined('syncRecoverBarForFolder', 0, 0);
    callIfDefined('loadFileTree');
}

function onDeletedFilterChange() {
    const taskId = currentResultsTaskId();
    if (taskId) callIfDefined('clearLazyTreeCache', taskId);
    const noSearch = !$('#file-search').value.trim() && !$('#type-filter').value && !getDeletedFilter();
    if (noSearch) callIfDefined('loadFileTree');
    else callIfDefined('loadSearchResults');
}

function bindTaskViewAndResultsToolbar() {
    $('#refresh-tasks').addEventListener('click', () => loadTasks());
    $('#dismiss-progress').addEventListener('click', () => {
        hideScanProgress();
        if (isResultsViewActive()) callIfDefined('refreshFolderList');
    });
    $('#result-task').addEventListener('change', () => onResultTaskChange());
    const searchSoon = debounce(() => callIfDefined('loadSearchResults'), 300);
    $('#file-search').addEventListener('input', () => searchSoon());
    $('#type-filter').addEventListener('change', () => callIfDefined('loadSearchResults'));
    $('#deleted-filter').addEventListener('change', () => onDeletedFilterChange());
}

// ---------------------------------------------------------------------------------------------------------------
// Search, file selection and the preview pane

let previewRequestId = 0;
// What the breadcrumb of the last search said, so that a language switch can say it again.
let lastSearchBreadcrumb = null;

function searchBreadcrumbText(query, category) {
    if (query) return t('searchFiles') + ' ' + query;
    return t('allTypes') + ': ' + (category || '');
}

function refreshSearchBreadcrumb() {
    const breadcrumb = $('#tree-breadcrumb');
    if (breadcrumb && lastSearchBreadcrumb) {
        breadcrumb.textContent = searchBreadcrumbText(lastSearchBreadcrumb.query, lastSearchBreadcrumb.category);
    }
}

async function loadSearchResults() {
    const taskId = currentResultsTaskId();
    if (!taskId) return;
    const query = $('#file-search').value.trim();
    const category = $('#type-filter').value;
    const deletedFilter = getDeletedFilter();
    if (!query && !category && !deletedFilter) {
        lastSearchBreadcrumb = null;
        loadFileTree();
        return;
    }
    const listingGen = beginFileListing(false);
    let hits;
    try {
        hits = await invoke('search_files', {
            taskId,
            query,
            category: category || null,
            deletedFilter: deletedFilter || null,
            limit: FILE_PAGE_SIZE,
        });
    } catch (e) {
        if (!isLatestFileListing(listingGen)) return;
        const list = $('#file-list');
        if (list) list.innerHTML = '<p class="muted">' + escapeHtml(errorText(e)) + '</p>';
        return;
    }
    if (!isLatestFileListing(listingGen)) return;
    currentFolderNode = null;
    lastSearchBreadcrumb = { query, category };
    refreshSearchBreadcrumb();
    const files = (Array.isArray(hits) ? hits : []).map(mapSearchHit);
    setFileListing(files, files.length);
    renderFileList(files, { total: files.length });
    updateFileCountLabel(files.length, countDeleted(files));
    // Recover Current List now recovers these hits, so the strip must say so.
    syncRecoverBarForListing();
}

function findListedFile(fileId) {
    const wanted = String(fileId);
    const files = Array.isArray(globalThis.filesInFolder) ? globalThis.filesInFolder : [];
    return files.find((file) => String(file.id) === wanted) || null;
}

function clearSelectedFile() {
    selectedFileId = null;
    $all('#file-list .file-item.selected').forEach((row) => row.classList.remove('selected'));
    renderFileProperties(null);
}

function propertiesTypeText(file) {
    const category = file.category == null ? '' : String(file.category);
    if (category.trim()) return category;
    const name = file.name == null ? '' : String(file.name);
    const dot = name.lastIndexOf('.');
    return dot === -1 ? '—' : name.slice(dot + 1).toUpperCase();
}

function statusBadgeHtml(deleted) {
    return deleted
        ? '<span class="badge badge-deleted">' + escapeHtml(t('deletedBadge')) + '</span>'
        : '<span class="badge badge-existing">' + escapeHtml(t('existingBadge')) + '</span>';
}

function renderFileProperties(file) {
    const props = $('#file-props');
    if (!props) return;
    if (!file) {
        props.classList.add('hidden');
        props.innerHTML = '';
        return;
    }
    const deleted = Boolean(file.deleted);
    const rows = [
        ['propName', escapeHtml(file.name || '—')],
        ['propType', escapeHtml(propertiesTypeText(file))],
        ['propSize', escapeHtml(formatSize(file.size))],
        ['propMtime', escapeHtml(file.modifiedAt || '—')],
        ['propStatus', statusBadgeHtml(deleted)],
        [
            'propQuality',
            '<span class="badge badge-unknown">' + escapeHtml(t('qualityUnknown')) + '</span> <span class="muted">' +
                escapeHtml(t(deleted ? 'qualityDeletedHint' : 'qualityExistingHint')) + '</span>',
        ],
        ['propPath', escapeHtml(file.path || file.recoverablePath || '—')],
    ];
    if (file.inode != null && file.inode !== '') rows.push(['propInode', escapeHtml(file.inode)]);
    props.innerHTML =
        '<h4>' + escapeHtml(t('propTitle')) + '</h4><dl>' +
        rows.map(([key, value]) => '<dt>' + escapeHtml(t(key)) + '</dt><dd>' + value + '</dd>').join('') + '</dl>';
    props.classList.remove('hidden');
}

function renderPreviewEmptyState() {
    const area = $('#preview-area');
    if (!area) return;
    const tips = ['previewTipSelect', 'previewTipCheck', 'previewTipDest']
        .map((key) => '<li data-i18n="' + key + '">' + escapeHtml(t(key)) + '</li>')
        .join('');
    area.innerHTML =
        '<div id="preview-empty" class="preview-empty"><p class="preview-empty-title">' +
        escapeHtml(t('selectFilePreview')) + '</p><ul class="preview-tips">' + tips + '</ul></div>';
    renderFileProperties(null);
}

const BASE64_TEXT = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

// Preview images are always PNG (the program re-encodes them); anything that is not Base64 data is not an image.
function previewImageSource(payload) {
    const data = payload && typeof payload.dataBase64 === 'string' ? payload.dataBase64 : '';
    if (data === '' || !BASE64_TEXT.test(data)) return null;
    return 'data:image/png;base64,' + data;
}

function mutedElement(text, extraClass) {
    const paragraph = document.createElement('p');
    paragraph.className = extraClass ? 'muted ' + extraClass : 'muted';
    paragraph.textContent = text;
    return paragraph;
}

function preformatted(text) {
    const pre = document.createElement('pre');
    pre.textContent = text == null ? '' : String(text);
    return pre;
}

function renderPreviewPayload(area, payload) {
    const body = payload && typeof payload === 'object' ? payload : {};
    const wrap = document.createElement('div');
    wrap.className = 'preview-media-wrap';
    const message = typeof body.message === 'string' && body.message ? body.message : t('cannotPreview');
    if (body.kind === 'image' && body.dataBase64) {
        const source = previewImageSource(body);
        if (source) {
            const image = document.createElement('img');
            image.alt = 'preview';
            image.src = source;
            wrap.append(image);
        } else {
            wrap.append(mutedElement(t('cannotPreview')));
        }
    } else if (body.kind === 'text') {
        wrap.append(preformatted(body.text));
    } else if (body.kind === 'hex') {
        wrap.append(mutedElement(t('hexPreviewHint')), preformatted(body.hex));
    } else {
        wrap.append(mutedElement(message));
    }
    area.replaceChildren(wrap);
}

async function selectFile(fileId, taskId) {
    const id = parseFileId(fileId);
    const requestId = ++previewRequestId;
    selectedFileId = id;
    const wanted = String(fileId);
    $all('.file-item').forEach((row) => row.classList.toggle('selected', row.getAttribute('data-id') === wanted));
    syncRecoverBarForListing();
    renderFileProperties(findListedFile(fileId));
    const area = $('#preview-area');
    if (area) area.replaceChildren(mutedElement(t('previewLoading'), 'preview-status'));
    let payload;
    try {
        payload = await invoke('preview_file', { taskId, fileId: id });
    } catch (e) {
        if (requestId !== previewRequestId) return;
        if (area) area.replaceChildren(mutedElement(errorText(e), 'preview-status'));
        return;
    }
    if (requestId !== previewRequestId || !area) return;
    renderPreviewPayload(area, payload);
}

// ---------------------------------------------------------------------------------------------------------------
// Recovery strip and recovery flow

const RECOVER_HINT_MAX_CHARS = 72;
const RECOVER_HINT_CUT_CHARS = 69;

// Set while start_recover_files is unanswered; a job that finishes meanwhile keeps its result here by job id.
let recoverStartPending = false;
const earlyRecoverResults = new Map();

function recoverDestination() {
    const field = $('#recover-dest');
    return field ? field.value.trim() : '';
}

function recoverPercent(fraction) {
    const value = Math.round(100 * (Number(fraction) || 0));
    return Math.min(100, Math.max(0, value));
}

function recoverCounts(result) {
    const count = (value) => Number(value) || 0;
    const summary = result && typeof result === 'object' ? result : {};
    return {
        recovered: count(summary.recovered),
        failed: count(summary.failed),
        skipped: count(summary.skipped),
        cancelled: summary.cancelled === true,
        refused: summary.refused === true,
        needsElevation: summary.needsElevation === true,
        errors: Array.isArray(summary.errors) ? summary.errors : [],
    };
}

function recoverOutcomeHeading(counts) {
    if (counts.failed === 0 && counts.recovered > 0) return t('recoverSuccess');
    if (counts.failed > 0 && counts.recovered > 0) return t('partiallyRecovered');
    if (counts.failed > 0) return t('recoverFailed');
    return t('recoverComplete');
}

function formatRecoverResultInline(result) {
    if (!result) return '';
    const counts = recoverCounts(result);
    const parts = [counts.cancelled ? t('recoverStopped') : recoverOutcomeHeading(counts)];
    parts.push(tf('okCount', [counts.recovered]));
    if (counts.failed !== 0) parts.push(tf('failedCount', [counts.failed]));
    if (counts.skipped !== 0) parts.push(tf('skippedCount', [counts.skipped]));
    let text = parts.join(' · ');
    if (counts.needsElevation) text += ' · ' + t('needsElevation');
    return text;
}

function formatRecoverResultHint(result) {
    if (!result) return '';
    const { errors } = recoverCounts(result);
    if (errors.length === 0) return '';
    const chars = Array.from(String(errors[0]));
    if (chars.length <= RECOVER_HINT_MAX_CHARS) return chars.join('');
    return chars.slice(0, RECOVER_HINT_CUT_CHARS).join('') + '…';
}

function setButtonState(button, enabled, title) {
    if (!button) return;
    button.disabled = !enabled;
    button.title = title;
}

function syncRecoverBarForFolder(fileCount, subtreeDeletedCount = 0) {
    const strip = $('#recover-bar');
    if (strip) strip.classList.remove('hidden');
    const dest = recoverDestination();
    const checked = globalThis.checkedFileIds instanceof Set ? globalThis.checkedFileIds.size : 0;
    const selection = selectedFileId != null || checked > 0;
    const busy = isRecoverInProgress();
    const count = Number(fileCount) || 0;
    const subtree = Number(subtreeDeletedCount) || 0;

    let batchTitle = t('noRecoverableFilesDir');
    if (busy) batchTitle = t('recoverInProgressHint');
    else if (!dest) batchTitle = t('recoverDestMissing');
    else if (count > 0) batchTitle = tf('recoverCurrentList', [count]);
    else if (subtree > 0) batchTitle = tf('recoverSubtree', [subtree]);
    setButtonState($('#recover-batch'), !busy && dest !== '' && (count > 0 || subtree > 0), batchTitle);

    let oneTitle = t('recoverSelectedHint');
    if (busy) oneTitle = t('recoverInProgressHint');
    else if (!dest) oneTitle = t('recoverDestMissing');
    else if (!selection) oneTitle = t('recoverNeedSelection');
    setButtonState($('#recover-one'), !busy && dest !== '' && selection, oneTitle);

    const hint = $('#recover-dest-hint');
    if (hint) {
        hint.textContent = t(dest ? 'recoverDestHint' : 'recoverDestMissing');
        hint.classList.toggle('warn', !dest);
    }
}

function setRecoverButtonsDisabled(disabled) {
    if (!disabled) {
        const browse = $('#browse-recover');
        if (browse) browse.disabled = false;
        syncRecoverBarForListing();
        return;
    }
    for (const selector of ['#recover-one', '#recover-batch', '#browse-recover']) {
        const button = $(selector);
        if (button) button.disabled = true;
    }
}

function setRecoverPausedUi(paused) {
    recoverPaused = paused;
    const pause = $('#recover-pause');
    const resume = $('#recover-resume');
    if (pause) pause.classList.toggle('hidden', paused);
    if (resume) resume.classList.toggle('hidden', !paused);
}

function showRecoverControls(show) {
    const controls = $('#recover-controls');
    if (controls) controls.classList.toggle('hidden', !show);
    if (!show) setRecoverPausedUi(false);
}

function hideRecoverResult() {
    const line = $('#recover-result');
    if (!line) return;
    line.textContent = '';
    line.classList.add('hidden');
    line.classList.remove('warn');
}

function showRecoverResult(result) {
    const line = $('#recover-result');
    if (!line) return;
    const inline = formatRecoverResultInline(result);
    const hint = formatRecoverResultHint(result);
    const counts = recoverCounts(result);
    line.textContent = hint ? inline + ' — ' + hint : inline;
    line.classList.toggle('warn', counts.failed > 0 || counts.needsElevation || counts.cancelled);
    line.classList.toggle('hidden', line.textContent === '');
}

// A finished recovery's outcome stays in view, on the results view too, until the panel is closed or taken over.
function clearRecoverOutcome() {
    const panel = $('#scan-progress');
    if (panel) {
        // A refusal's reason is also the text's tooltip; the scan that takes the panel over brings its own text.
        if (panel.classList.contains('refused')) $('#progress-text').removeAttribute('title');
        panel.classList.remove('recover-outcome', 'stopped', 'refused');
    }
    hideRecoverResult();
}

function beginRecoverProgress(total, statusMessage) {
    recoverInProgress = true;
    activeRecoverJobId = null;
    lastRecoverProgress = 0;
    recoverPaused = false;
    earlyRecoverResults.clear();
    stopProgressAnimation();
    stopScanPolling();
    const panel = $('#scan-progress');
    panel.classList.remove('hidden', 'done', 'stopped', 'refused', 'recover-outcome');
    panel.setAttribute('data-mode', 'recover');
    setDismissVisible(false);
    hideRecoverResult();
    showRecoverControls(true);
    $('#progress-fill').style.width = '0%';
    const text = $('#progress-text');
    text.removeAttribute('title');
    if (total > 0) {
        panel.classList.remove('indeterminate');
        text.textContent = statusMessage || tf('preparingRecoverN', [total]);
    } else {
        panel.classList.add('indeterminate');
        text.textContent = statusMessage || t('preparingRecover');
    }
    setRecoverButtonsDisabled(true);
}

function cancelRecoverProgressUi() {
    recoverInProgress = false;
    activeRecoverJobId = null;
    setRecoverButtonsDisabled(false);
    showRecoverControls(false);
    hideScanProgress();
}

function applyRecoverProgress(payload) {
    // Progress that arrives when no recovery is followed (a late event of a finished job) changes nothing.
    if (!isRecoverInProgress()) return;
    const outer = payload && typeof payload === 'object' ? payload : {};
    const p = outer.payload && typeof outer.payload === 'object' ? outer.payload : outer;
    const progress = typeof p.progress === 'string' && p.progress.trim() !== '' ? Number(p.progress) : p.progress;
    if (typeof progress === 'number' && Number.isFinite(progress)) {
        lastRecoverProgress = progress;
        $('#progress-fill').style.width = recoverPercent(progress) + '%';
    }
    if (typeof p.message === 'string' && p.message) $('#progress-text').textContent = p.message;
    if (typeof p.paused === 'boolean') setRecoverPausedUi(p.paused);
    $('#scan-progress').classList.remove('indeterminate');
}

function finishRecoverProgress(result) {
    recoverInProgress = false;
    activeRecoverJobId = null;
    recoverPaused = false;
    setRecoverButtonsDisabled(false);
    showRecoverControls(false);
    const panel = $('#scan-progress');
    panel.classList.remove('indeterminate', 'hidden', 'done', 'stopped', 'refused');
    const counts = recoverCounts(result);
    const text = $('#progress-text');
    text.removeAttribute('title');
    const refused = Boolean(result) && counts.refused;
    if (refused) {
        // A job refused before its first file has one message, its reason, shown whole in place of an outcome and
        // counts that would only say no file was tried; the empty bar says that nothing was done.
        panel.classList.add('refused');
        $('#progress-fill').style.width = '0%';
        text.textContent = counts.errors.length > 0 ? String(counts.errors[0]) : t('recoverFailed');
        text.title = text.textContent;
    } else if (result && counts.cancelled) {
        panel.classList.add('stopped');
        $('#progress-fill').style.width = recoverPercent(lastRecoverProgress) + '%';
        text.textContent = t('recoverStopped');
    } else {
        panel.classList.add('done');
        $('#progress-fill').style.width = '100%';
        text.textContent = recoverOutcomeHeading(counts);
    }
    panel.classList.add('recover-outcome');
    if (refused) hideRecoverResult();
    else showRecoverResult(result);
    setDismissVisible(true);
    panel.removeAttribute('data-mode');
    syncRecoverBarForListing();
}

// An early "recover-finished" (before start_recover_files answered) is kept only while a start is pending.
function keepEarlyRecoverResult(jobId, result) {
    if (recoverStartPending && jobId) earlyRecoverResults.set(String(jobId), result);
}

function waitRecoverJob(jobId) {
    const id = String(jobId);
    if (earlyRecoverResults.has(id)) {
        const result = earlyRecoverResults.get(id);
        earlyRecoverResults.clear();
        if (id === activeRecoverJobId) finishRecoverProgress(result);
        return Promise.resolve(result);
    }
    earlyRecoverResults.clear();
    return new Promise((resolve) => recoverWaiters.set(id, resolve));
}

async function startRecoverFiles(fileIds, { skipBegin = false, statusMessage = '' } = {}) {
    const ids = Array.isArray(fileIds) ? fileIds : [];
    const destination = recoverDestination();
    let failure = null;
    if (!destination || !selectedTaskId) failure = t('alertFillDestAndTask');
    else if (ids.length === 0) failure = t('alertNoRecoverableFiles');
    else if (!skipBegin && isRecoverInProgress()) failure = t('alertRecoverInProgress');
    if (failure) {
        if (skipBegin) cancelRecoverProgressUi();
        throw new Error(failure);
    }
    const total = ids.length;
    if (!skipBegin) {
        beginRecoverProgress(total, statusMessage);
    } else {
        $('#scan-progress').classList.remove('indeterminate');
        lastRecoverProgress = 0;
        $('#progress-fill').style.width = '0%';
        $('#progress-text').textContent = statusMessage || tf('preparingRecoverN', [total]);
    }
    let jobId;
    recoverStartPending = true;
    try {
        jobId = await invoke('start_recover_files', {
            request: { taskId: selectedTaskId, fileIds: ids.map((id) => Number(id)), destination },
        });
    } catch (e) {
        cancelRecoverProgressUi();
        throw e;
    } finally {
        recoverStartPending = false;
    }
    activeRecoverJobId = String(jobId);
    applyRecoverProgress({ progress: 0, message: tf('recoveringProgress', [0, total, 0]) });
    return waitRecoverJob(jobId);
}

// The ids of a list of files; an id that does not convert is left out.
function convertedFileIds(files) {
    const ids = [];
    for (const file of files) {
        try {
            ids.push(parseFileId(file.id));
        } catch (e) {
            console.warn('Skipping a file without a valid id', file.id);
        }
    }
    return ids;
}

function listedFileIds() {
    const files = Array.isArray(globalThis.filesInFolder) ? globalThis.filesInFolder : [];
    if (files.length > 0) return convertedFileIds(files);
    return convertedFileIds($all('#file-list .file-item').map((row) => ({ id: row.getAttribute('data-id') })));
}

// Every file of a folder and its sub-folders that passes the deleted filter, page by page.
async function gatherFolderFileIds(nodeId) {
    const ids = [];
    let offset = 0;
    for (;;) {
        const page = await fetchFolderPage(nodeId, offset, { includeSubtree: true });
        const files = Array.isArray(page.files) ? page.files : [];
        if (files.length === 0) break;
        ids.push(...convertedFileIds(files));
        offset += files.length;
        const total = page.total == null || !Number.isFinite(Number(page.total)) ? ids.length : Number(page.total);
        if (offset >= total) break;
    }
    return ids;
}

async function collectAllFileIdsForFolder(nodeId) {
    const folder = currentFolder();
    const taskId = currentResultsTaskId();
    const status = (key) => {
        if (!recoverInProgress || activeRecoverJobId) return;
        $('#progress-text').textContent = t(key);
        $('#scan-progress').classList.add('indeterminate');
    };
    status('collectingFiles');
    await primeFolderIfNeeded(taskId, folder, false);
    if (folder && (folder.hasDeletedChildren || Number(folder.deletedFileCount) > 0)) {
        status('indexingSubdirs');
        await primeDescendantDirs(taskId, folder);
    }
    status('summarizingFiles');
    let ids = await gatherFolderFileIds(nodeId);
    if (ids.length === 0) {
        status('retryingIndex');
        await primeFolderIfNeeded(taskId, folder, true);
        await primeDescendantDirs(taskId, folder);
        ids = await gatherFolderFileIds(nodeId);
    }
    return ids;
}

// The page's own refusals are Errors and read "Error: ..."; the program's rejections are plain texts.
function alertFailure(error) {
    window.alert(typeof error === 'string' ? error : String(error));
}

async function recoverSelectedFiles() {
    if (isRecoverInProgress()) {
        window.alert(t('alertRecoverInProgress'));
        return;
    }
    const checked = globalThis.checkedFileIds instanceof Set ? Array.from(globalThis.checkedFileIds) : [];
    let ids = [];
    if (checked.length > 0) ids = convertedFileIds(checked.map((id) => ({ id })));
    else if (selectedFileId != null) ids = [selectedFileId];
    if (!recoverDestination() || ids.length === 0 || !selectedTaskId) {
        window.alert(t('alertSelectFileAndDest'));
        return;
    }
    try {
        await startRecoverFiles(ids);
    } catch (e) {
        alertFailure(e);
    }
}

// The ids Recover Current List sends: every file below the current folder that passes the filter; after a search,
// which leaves no current folder, exactly the hits listed.
async function currentListRecoverIds() {
    const folder = currentFolder();
    if (!folder) return listedFileIds();
    let ids = [];
    try {
        ids = await collectAllFileIdsForFolder(Number(folder.id) || 0);
    } catch (e) {
        console.warn('collectAllFileIdsForFolder', e);
        ids = [];
    }
    if (ids.length > 0) return ids;
    const listed = Array.isArray(globalThis.filesInFolder) ? globalThis.filesInFolder : [];
    if (Number(folder.deletedFileCount) > 0 && listed.length === 0) return [];
    return listedFileIds();
}

async function recoverCurrentList() {
    if (isRecoverInProgress()) {
        window.alert(t('alertRecoverInProgress'));
        return;
    }
    if (!recoverDestination() || !selectedTaskId) {
        window.alert(t('alertFillDest'));
        return;
    }
    beginRecoverProgress(0, t('collectingFiles'));
    const ids = await currentListRecoverIds();
    if (ids.length === 0) {
        cancelRecoverProgressUi();
        window.alert(t('noRecoverableFilesDir'));
        return;
    }
    try {
        await startRecoverFiles(ids, { skipBegin: true });
    } catch (e) {
        alertFailure(e);
    }
}

async function runRecoverJobCommand(command, failureNote, after) {
    const jobId = activeRecoverJobId;
    if (!jobId) return;
    try {
        await invoke(command, { jobId });
    } catch (e) {
        console.warn(failureNote, e);
        return;
    }
    after();
}

function bindRecoverStrip() {
    $('#recover-one').addEventListener('click', () => recoverSelectedFiles());
    $('#recover-batch').addEventListener('click', () => recoverCurrentList());
    $('#recover-pause').addEventListener('click', () =>
        runRecoverJobCommand('pause_recover_job', 'pause recover failed', () => {
            setRecoverPausedUi(true);
            $('#progress-text').textContent = tf('recoverPausedLabel', [recoverPercent(lastRecoverProgress)]);
        })
    );
    $('#recover-resume').addEventListener('click', () =>
        runRecoverJobCommand('resume_recover_job', 'resume recover failed', () => setRecoverPausedUi(false))
    );
    $('#recover-stop').addEventListener('click', () =>
        runRecoverJobCommand('cancel_recover_job', 'cancel recover failed', () => {
            $('#progress-text').textContent = t('stopping');
        })
    );
}

// ---------------------------------------------------------------------------------------------------------------
// Scan file menu, settings and the About dialog

let appUpdateInfo = null;
let appUpdateChecking = false;
let appUpdateInstalling = false;

function isScanFileObject(data) {
    return (
        data !== null && typeof data === 'object' && (Array.isArray(data.tasks) || Array.isArray(data.tasks_with_files))
    );
}

// Reads the chosen file and hands it to the program. The JSON null is no object: reading its arrays fails, which is
// a failed load, while an array, a number or a text is a file of the wrong format.
async function importScanFile(file) {
    let data;
    try {
        data = JSON.parse(await file.text());
        if (data === null) throw new Error('the scan file holds null');
    } catch (e) {
        window.alert(t('scanLoadFailed'));
        return;
    }
    if (!isScanFileObject(data)) {
        window.alert(t('invalidScanFile'));
        return;
    }
    try {
        await invoke('import_scan_info', { scanData: data });
        await loadTasks();
    } catch (e) {
        window.alert(t('scanLoadFailed'));
        return;
    }
    window.alert(t('scanLoaded'));
}

function loadScanInfo() {
    const chooser = document.createElement('input');
    chooser.type = 'file';
    chooser.accept = '.json,.scan';
    chooser.className = 'hidden';
    chooser.addEventListener('change', () => {
        const file = chooser.files && chooser.files[0];
        if (file) importScanFile(file);
    });
    document.body.append(chooser);
    chooser.click();
    chooser.remove();
}

function scanFileDefaultName(date) {
    const pad = (value, width) => String(value).padStart(width, '0');
    const day = [pad(date.getUTCFullYear(), 4), pad(date.getUTCMonth() + 1, 2), pad(date.getUTCDate(), 2)];
    return 'vesko-scan-' + day.join('-') + '.json';
}

async function saveScanInfo() {
    try {
        const tasks = await invoke('list_tasks', {});
        if (!Array.isArray(tasks) || tasks.length === 0) {
            window.alert(t('noTasksToSave'));
            return;
        }
        const filePath = await invoke('pick_save_file', { defaultName: scanFileDefaultName(new Date()) });
        if (typeof filePath !== 'string' || filePath === '') return;
        await invoke('save_scan_to_file', { filePath });
    } catch (e) {
        // The program's reason (a folder that does not exist, no right to write) goes on a line of its own.
        const reason = errorText(e).trim();
        window.alert(reason ? t('scanSaveFailed') + '\n' + reason : t('scanSaveFailed'));
        return;
    }
    window.alert(t('scanSaved'));
}

async function loadSettings() {
    let config;
    try {
        config = await invoke('get_config', {});
    } catch (e) {
        return;
    }
    const form = $('#settings-form');
    if (!form || !config || typeof config !== 'object') return;
    for (const [name, value] of Object.entries(config)) {
        const field = form.elements.namedItem(name);
        if (field && field.tagName === 'INPUT') field.value = value == null ? '' : String(value);
    }
}

async function saveSettings(event) {
    event.preventDefault();
    const config = {};
    for (const field of $('#settings-form').elements) {
        if (field.name) config[field.name] = field.value;
    }
    try {
        await invoke('save_config', { config });
    } catch (e) {
        console.warn('Saving the tool paths failed', e);
        return;
    }
    window.alert(t('saved'));
}

function setText(selector, text) {
    const element = $(selector);
    if (element) element.textContent = text;
}

function setShown(selector, shown) {
    const element = $(selector);
    if (element) element.classList.toggle('hidden', !shown);
}

function renderAppUpdatePanel() {
    const info = appUpdateInfo || {};
    const busy = appUpdateChecking || appUpdateInstalling;
    setText('#app-update-current', info.currentVersion || '—');
    setText('#app-update-latest', appUpdateChecking ? t('appUpdateChecking') : info.latestVersion || '—');
    if (info.currentVersion) setText('#about-current-version', info.currentVersion);
    setShown('#app-update-available', info.updateAvailable === true);
    // A failed check is no answer: it does not claim the installed version is the latest.
    const answered = appUpdateInfo !== null && !info.error;
    setShown('#app-update-up-to-date', !appUpdateChecking && answered && info.updateAvailable !== true);
    setText('#app-update-error', info.error || '');
    setShown('#app-update-error', Boolean(info.error));
    const check = $('#app-update-check-btn');
    if (check) {
        check.disabled = busy;
        check.textContent = t(appUpdateChecking ? 'appUpdateChecking' : 'appUpdateCheck');
    }
    const install = $('#app-update-install-btn');
    if (install) {
        install.classList.toggle('hidden', info.updateAvailable !== true);
        install.disabled = busy;
        install.textContent = t(appUpdateInstalling ? 'appUpdateInstalling' : 'appUpdateInstall');
    }
}

async function checkAppUpdate() {
    if (appUpdateChecking || appUpdateInstalling) return;
    const previous = appUpdateInfo;
    appUpdateChecking = true;
    appUpdateInfo = previous ? { ...previous, error: null } : null;
    renderAppUpdatePanel();
    try {
        const answer = await invoke('check_app_update_cmd', {});
        appUpdateInfo = { ...(answer && typeof answer === 'object' ? answer : {}), error: null };
    } catch (e) {
        appUpdateInfo = {
            currentVersion: (previous && previous.currentVersion) || '—',
            latestVersion: '—',
            updateAvailable: false,
            downloadUrl: '',
            error: errorText(e),
        };
    }
    appUpdateChecking = false;
    renderAppUpdatePanel();
}

async function installAppUpdate() {
    const info = appUpdateInfo;
    if (!info || info.updateAvailable !== true || !info.downloadUrl) return;
    if (appUpdateChecking || appUpdateInstalling) return;
    const question = t('appUpdateConfirm').replace('{version}', () => String(info.latestVersion));
    const confirmed = await window.confirm(question);
    if (confirmed !== true) return;
    appUpdateInstalling = true;
    appUpdateInfo = { ...info, error: null };
    renderAppUpdatePanel();
    try {
        await invoke('install_app_update', { downloadUrl: info.downloadUrl });
    } catch (e) {
        appUpdateInfo = { ...appUpdateInfo, error: errorText(e) };
        appUpdateInstalling = false;
        renderAppUpdatePanel();
    }
}

// The dialog's offset from the centre, moved by dragging its header; every opening starts centred.
const aboutDrag = { offsetX: 0, offsetY: 0, startX: 0, startY: 0, baseX: 0, baseY: 0, active: false };

function placeAboutDialog(dialog) {
    dialog.style.transform = 'translate(' + aboutDrag.offsetX + 'px, ' + aboutDrag.offsetY + 'px)';
}

function showAboutDialog() {
    const dialog = $('#about-dialog');
    if (!dialog) return;
    aboutDrag.offsetX = 0;
    aboutDrag.offsetY = 0;
    aboutDrag.active = false;
    placeAboutDialog(dialog);
    if (!dialog.open) {
        if (typeof dialog.showModal === 'function') dialog.showModal();
        else dialog.classList.remove('hidden');
    }
    if (!appUpdateChecking && !appUpdateInstalling) checkAppUpdate();
    else renderAppUpdatePanel();
}

function bindAboutDialog() {
    const dialog = $('#about-dialog');
    const header = dialog ? dialog.querySelector('.dialog-header-draggable') : null;
    if (!dialog || !header) return;
    header.addEventListener('mousedown', (event) => {
        if (event.button !== 0 || event.target.closest('.dialog-close')) return;
        aboutDrag.active = true;
        aboutDrag.startX = event.clientX;
        aboutDrag.startY = event.clientY;
        aboutDrag.baseX = aboutDrag.offsetX;
        aboutDrag.baseY = aboutDrag.offsetY;
    });
    document.addEventListener('mousemove', (event) => {
        if (!aboutDrag.active) return;
        event.preventDefault();
        aboutDrag.offsetX = aboutDrag.baseX + event.clientX - aboutDrag.startX;
        aboutDrag.offsetY = aboutDrag.baseY + event.clientY - aboutDrag.startY;
        placeAboutDialog(dialog);
    });
    document.addEventListener('mouseup', () => {
        aboutDrag.active = false;
    });
    $('#app-update-check-btn').addEventListener('click', () => checkAppUpdate());
    $('#app-update-install-btn').addEventListener('click', () => installAppUpdate());
}

function bindSettingsForm() {
    $('#settings-form').addEventListener('submit', (event) => saveSettings(event));
}

// ---------------------------------------------------------------------------------------------------------------
// Resizable result panes

const TREE_PANE_MIN_PX = 160;
const FILE_PANE_MIN_PX = 280;
const PREVIEW_PANE_MIN_PX = 220;
const SPLITTERS_WIDTH_PX = 20; // two splitters of 6px with 2px margins on each side
const KEPT_PANE_MIN_PERCENT = 12;

function initResultsPaneSplitters() {
    const row = $('#results-layout');
    const treePane = $('#pane-tree');
    const filePane = $('#pane-files');
    const previewPane = $('#pane-preview');
    const treeSplitter = $('#splitter-tree-files');
    const previewSplitter = $('#splitter-files-preview');
    if (!row || !treePane || !filePane || !previewPane || !treeSplitter || !previewSplitter) return;
    if (row.getAttribute('data-splitters-bound') === '1') return;
    row.setAttribute('data-splitters-bound', '1');

    const setSizes = (treePercent, previewPercent) => {
        treePane.style.flex = '0 0 ' + treePercent + '%';
        previewPane.style.flex = '0 0 ' + previewPercent + '%';
        filePane.style.flex = '1 1 0';
    };
    setSizes(22, 33);

    const bindSplitter = (splitter, resize) => {
        let rowRect = null;
        const endDrag = () => {
            if (!rowRect) return;
            rowRect = null;
            splitter.classList.remove('dragging');
            document.body.classList.remove('resizing-panes');
        };
        splitter.addEventListener('pointerdown', (event) => {
            event.preventDefault();
            splitter.setPointerCapture(event.pointerId);
            splitter.classList.add('dragging');
            document.body.classList.add('resizing-panes');
            rowRect = row.getBoundingClientRect();
        });
        splitter.addEventListener('pointermove', (event) => {
            if (!rowRect) return;
            resize(event, rowRect, rowRect.width || 1);
        });
        splitter.addEventListener('pointerup', endDrag);
        splitter.addEventListener('pointercancel', endDrag);
        splitter.addEventListener('lostpointercapture', endDrag);
    };

    const clampWidth = (width, min, max) => Math.max(min, Math.min(width, max));
    const keptPercent = (pane, w) => Math.max(KEPT_PANE_MIN_PERCENT, (pane.getBoundingClientRect().width / w) * 100);

    bindSplitter(treeSplitter, (event, rect, w) => {
        const maxTree = w - FILE_PANE_MIN_PX - PREVIEW_PANE_MIN_PX - SPLITTERS_WIDTH_PX;
        const treeWidth = clampWidth(event.clientX - rect.left, TREE_PANE_MIN_PX, maxTree);
        setSizes((treeWidth / w) * 100, keptPercent(previewPane, w));
    });
    bindSplitter(previewSplitter, (event, rect, w) => {
        const maxPreview = w - TREE_PANE_MIN_PX - FILE_PANE_MIN_PX - SPLITTERS_WIDTH_PX;
        const previewWidth = clampWidth(rect.right - event.clientX, PREVIEW_PANE_MIN_PX, maxPreview);
        setSizes(keptPercent(treePane, w), (previewWidth / w) * 100);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Boot

function bindStaticHandlers() {
    bindMenus();
    bindNavigation();
    bindWizard();
    bindTaskViewAndResultsToolbar();
    bindRecoverStrip();
    bindSettingsForm();
    bindAboutDialog();
}

function bootUi() {
    applyTheme();
    applyLanguage();
    initResultsPaneSplitters();
    callIfDefined('syncRecoverBarForFolder', 0, 0);
    syncBackendLocale().then(() => {
        updateSourceUi();
        resetResultsUi();
        // The reset empties the task table and the results task selector, and the listing that the language step
        // started may already have filled them: list the tasks again now that the page is ready.
        loadTasks();
        initResultsPaneSplitters();
        initPlatform().then(() => updateSourceUi());
        setupProgressListeners();
        loadDevices(true);
        callIfDefined('loadSettings');
        checkServiceAndTip();
    });
}

// Published for app-tree.js.
globalThis.getDeletedFilter = getDeletedFilter;
globalThis.isScanRunningForTask = isScanRunningForTask;
globalThis.isRecoverInProgress = isRecoverInProgress;
globalThis.isResultsViewActive = isResultsViewActive;
globalThis.selectFile = selectFile;
globalThis.clearSelectedFile = clearSelectedFile;
globalThis.syncRecoverBarForFolder = syncRecoverBarForFolder;

if (typeof document !== 'undefined') {
    bindStaticHandlers();
    bootUi();
}

// The link opener: web, mail and telephone addresses open outside the page. openUrl(url) is the page's call; in the
// window a click on such a link with target "_blank" goes the same way (a browser opens those in a new tab itself).
(() => {
    'use strict';
    const shell = window.quillmarShell;
    const openable = (url) => ['http://', 'https://', 'mailto:', 'tel:'].some((prefix) => url.startsWith(prefix));

    shell.openUrl = (url) => {
        const address = String(url);
        if (!openable(address)) return Promise.reject('not an address that can be opened: ' + address);
        if (shell.transport === 'window') return shell.invoke('plugin:shell|open', { url: address }).then(() => {});
        window.open(address, '_blank', 'noopener,noreferrer');
        return Promise.resolve();
    };

    if (shell.transport !== 'window') return;
    document.addEventListener(
        'click',
        (event) => {
            const link = event.target && event.target.closest ? event.target.closest('a') : null;
            if (!link || link.target !== '_blank') return;
            const address = link.href;
            if (!address || !openable(address)) return;
            event.preventDefault();
            shell.openUrl(address).catch(() => {});
        },
        true
    );
})();

// Scripted stand-in for the scripts the desktop shell injects before the page's own. The page interface defined
// here is the one the shell's bridge and plug-in scripts must define as well:
//
//   window.quillmarShell.invoke(command, args) -> Promise
//       resolves with the command's JSON answer; rejects with the command's error text as one plain string.
//   window.quillmarShell.listen(event, handler) -> Promise<unlisten function>
//       calls handler({ event, payload }) for every event of that name, payload being the event's JSON.
//   window.quillmarShell.openUrl(url) -> Promise
//       opens a web, mail or telephone address in the system browser; rejects when it cannot.
//   window.alert(text)
//       shows a message box and returns at once: it never blocks the page.
//   window.confirm(text) -> Promise<boolean>
//       asks an OK/Cancel question; the page awaits the answer.
//
// The answers come from node (harness.mjs, through the exposed __fakeBridgeInvoke); what the page did is kept in
// window.__fakeBridge for the tests to read. window.__fakeBridgeConfig (set by an earlier init script) can leave
// out the command bridge or the event listener, as a page opened without the shell would see it.
(() => {
    const config = window.__fakeBridgeConfig || {};
    const listeners = new Map();
    const record = {
        calls: [],
        alerts: [],
        confirms: [],
        opened: [],
        cspViolations: [],
        emit(event, payload) {
            for (const handler of listeners.get(event) || []) handler({ event, payload });
        },
        listenerCount(event) {
            return (listeners.get(event) || []).length;
        },
    };
    window.__fakeBridge = record;
    document.addEventListener('securitypolicyviolation', (e) => {
        record.cspViolations.push(e.violatedDirective + ' ' + e.blockedURI);
    });

    const shell = {};
    if (config.commands !== false) {
        shell.invoke = (command, args) => {
            record.calls.push({ command, args, at: Date.now() });
            return window.__fakeBridgeInvoke(command, args === undefined ? null : args).then((reply) =>
                reply.ok ? reply.value : Promise.reject(reply.error)
            );
        };
    }
    if (config.events !== false) {
        shell.listen = (event, handler) => {
            const list = listeners.get(event) || [];
            list.push(handler);
            listeners.set(event, list);
            return Promise.resolve(() => {
                const current = listeners.get(event) || [];
                listeners.set(
                    event,
                    current.filter((h) => h !== handler)
                );
            });
        };
    }
    shell.openUrl = (url) => {
        record.opened.push(url);
        return Promise.resolve();
    };
    window.quillmarShell = shell;
    window.alert = (text) => {
        record.alerts.push(String(text));
    };
    window.confirm = (text) => {
        record.confirms.push(String(text));
        return Promise.resolve(config.confirmAnswer !== false);
    };
})();

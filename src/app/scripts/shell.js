// The shell's page interface, injected before the page's own scripts: window.quillmarShell.invoke(command, args)
// answers through a promise (rejected with one plain text), listen(event, handler) calls handler({ event, payload })
// for each event of that name. In the window the calls travel through the script message handler "quillmar" and the
// answers and events come back as script; in a browser they travel to the loopback bridge under the page's token
// path: commands as JSON POSTs, events as server-sent events.
(() => {
    'use strict';
    const listeners = new Map();
    const pending = new Map();
    let nextId = 1;

    function deliver(event, payload) {
        for (const handler of (listeners.get(event) || []).slice()) {
            try {
                handler({ event, payload });
            } catch (error) {
                console.error(error);
            }
        }
    }

    function asText(error) {
        if (typeof error === 'string') return error;
        return error && error.message ? String(error.message) : String(error);
    }

    const native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmar;
    let invoke;
    if (native) {
        invoke = (command, args) =>
            new Promise((resolve, reject) => {
                const id = nextId++;
                pending.set(id, { resolve, reject });
                native.postMessage(JSON.stringify({ id, command: String(command), args: args === undefined ? null : args }));
            });
        Object.defineProperty(window, '__quillmarNative', {
            value: Object.freeze({
                answer(id, ok, value) {
                    const call = pending.get(id);
                    if (!call) return;
                    pending.delete(id);
                    if (ok) call.resolve(value);
                    else call.reject(asText(value));
                },
                event: deliver,
            }),
        });
    } else {
        // The bridge serves everything below /<token>/; the page's own address carries it.
        const base = location.pathname.slice(0, location.pathname.indexOf('/', 1) + 1);
        invoke = (command, args) =>
            fetch(base + 'invoke', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ command: String(command), args: args === undefined ? null : args }),
            }).then(
                (response) =>
                    response.ok
                        ? response.json().then((reply) => (reply.ok ? reply.value : Promise.reject(asText(reply.error))))
                        : Promise.reject('bridge answered HTTP ' + response.status),
                (error) => Promise.reject(asText(error))
            );
        const events = new EventSource(base + 'events');
        events.onmessage = (message) => {
            let parsed;
            try {
                parsed = JSON.parse(message.data);
            } catch (error) {
                return;
            }
            deliver(parsed.event, parsed.payload);
        };
    }

    const listen = (event, handler) => {
        const name = String(event);
        const list = listeners.get(name) || [];
        list.push(handler);
        listeners.set(name, list);
        return Promise.resolve(() => {
            listeners.set(
                name,
                (listeners.get(name) || []).filter((h) => h !== handler)
            );
        });
    };

    window.quillmarShell = { invoke, listen, transport: native ? 'window' : 'bridge' };
})();

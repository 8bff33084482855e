// The native-dialog plug-in: window.alert shows a message and returns at once, window.confirm answers a promise of
// true (OK) or false. In the window both are native message boxes; in a browser they are boxes in the page, and so
// are the file and folder dialogs that commands ask for ("plugin:dialog|request"), answered with the path typed.
(() => {
    'use strict';
    const shell = window.quillmarShell;

    if (shell.transport === 'window') {
        window.alert = (text) => {
            shell.invoke('plugin:dialog|message', { message: String(text === undefined ? '' : text) }).catch(() => {});
        };
        window.confirm = (text) =>
            shell
                .invoke('plugin:dialog|confirm', { message: String(text === undefined ? '' : text) })
                .then((answer) => answer === true, () => false);
        return;
    }

    function whenBody(build) {
        if (document.body) build();
        else document.addEventListener('DOMContentLoaded', build, { once: true });
    }

    // One modal box: a text, an optional path field, and the buttons; resolves with the button's value.
    function showBox({ text, field, buttons }) {
        return new Promise((resolve) => {
            whenBody(() => {
                const shade = document.createElement('div');
                shade.className = 'quillmar-shell-dialog';
                shade.style.cssText =
                    'position:fixed;inset:0;background:rgba(0,0,0,.35);display:flex;align-items:center;' +
                    'justify-content:center;z-index:2147483647';
                const box = document.createElement('div');
                box.setAttribute('role', 'dialog');
                box.style.cssText =
                    'background:#fff;color:#222;padding:16px 20px;border-radius:6px;min-width:320px;max-width:560px;' +
                    'font:14px sans-serif;box-shadow:0 4px 24px rgba(0,0,0,.3)';
                const message = document.createElement('p');
                message.style.whiteSpace = 'pre-wrap';
                message.textContent = text;
                box.appendChild(message);
                let input = null;
                if (field) {
                    input = document.createElement('input');
                    input.type = 'text';
                    input.value = field.value || '';
                    input.placeholder = field.placeholder || '';
                    input.style.cssText = 'width:100%;box-sizing:border-box;margin-bottom:12px';
                    box.appendChild(input);
                }
                const row = document.createElement('div');
                row.style.textAlign = 'right';
                for (const button of buttons) {
                    const element = document.createElement('button');
                    element.type = 'button';
                    element.textContent = button.label;
                    element.style.marginLeft = '8px';
                    element.addEventListener('click', () => {
                        shade.remove();
                        resolve(button.value === 'field' ? input.value : button.value);
                    });
                    row.appendChild(element);
                }
                box.appendChild(row);
                shade.appendChild(box);
                document.body.appendChild(shade);
                (input || row.lastChild).focus();
            });
        });
    }

    window.alert = (text) => {
        showBox({ text: String(text === undefined ? '' : text), buttons: [{ label: 'OK', value: true }] });
    };
    window.confirm = (text) =>
        showBox({
            text: String(text === undefined ? '' : text),
            buttons: [
                { label: 'Cancel', value: false },
                { label: 'OK', value: true },
            ],
        });

    const kinds = {
        folder: 'Type the path of a folder',
        open: 'Type the path of a file',
        save: 'Type the path to save to',
    };
    shell.listen('plugin:dialog|request', ({ payload }) => {
        const filters = (payload.filters || [])
            .map((filter) => filter.name + ' (' + filter.extensions.map((e) => '*.' + e).join(', ') + ')')
            .join('; ');
        const text = (payload.title || kinds[payload.kind] || '') + (filters ? '\n' + filters : '');
        showBox({
            text,
            field: { value: payload.defaultName || '', placeholder: kinds[payload.kind] || '' },
            buttons: [
                { label: 'Cancel', value: null },
                { label: 'OK', value: 'field' },
            ],
        }).then((path) => {
            const chosen = typeof path === 'string' && path.trim() !== '' ? path.trim() : null;
            shell.invoke('plugin:dialog|answer', { id: payload.id, path: chosen }).catch(() => {});
        });
    });
})();

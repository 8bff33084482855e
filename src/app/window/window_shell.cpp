/*
 * Shows the program's page in a GTK window with a WebKit view and carries calls, answers and
 * events between the page and the program. make_window_shell builds the view and window, and run
 * connects the signals, loads the page and stays in the GTK main loop until leave_loop ends it. A
 * call arrives as a script message, is checked by take_message, and goes to a built-in plugin
 * command or to the program's handle_call hook. Answers, events, file dialogs and exit requests
 * may start on other threads, so they pass through on_main_loop before touching GTK or WebKit. The
 * page's own files are served by serve_scheme_request.
 */
#include "app/window/window_shell.h"

#include <atomic>
#include <future>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "core/json_writer.h"
#include "foundation/log.h"
#include "platform/app_folders.h"

namespace quillmar::app {

namespace {

constexpr std::string_view log_target = "window";
constexpr const char* page_scheme = "quillmar";
constexpr std::string_view page_origin = "quillmar://app/";

// Runs job once on the main loop, from any thread.
void on_main_loop(std::function<void()> job)
{
    // The C callback can carry only a pointer, so the job lives on the heap until GLib calls the
    // destroy function. When the caller already owns the main context, GLib runs the job at once,
    // before on_main_loop returns; otherwise it is queued.
    auto* heap = new std::function<void()>(std::move(job));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The literal comes back quoted and escaped, so the text can be placed inside a script as an
// argument without ending the string early.
std::string json_string(std::string_view text)
{
    std::string literal;
    core::append_json_string(literal, text);
    return literal;
}

class WindowShell;

// The view's side of the shell: what the scheme handler, the message handler and the responders reach. It lives
// as long as the process (GTK callbacks may still hold it at exit).
struct View {
    GtkWidget* window { nullptr };
    WebKitWebView* web_view { nullptr };
    /// Bumped when a new page starts loading: answers to an earlier page's calls are dropped.
    std::atomic<std::uint64_t> page_generation { 0 };

    // Must run on the main loop's thread. No callback is passed, so the script's result and its
    // errors are not reported back.
    void evaluate(std::string script) const
    {
        webkit_web_view_evaluate_javascript(
            web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    bool shows_own_page() const
    {
        // The address is null until something has been loaded, and that counts as not the
        // program's page.
        const char* uri = webkit_web_view_get_uri(web_view);
        return uri != nullptr && std::string_view(uri).starts_with(page_origin);
    }
};

// Carries the answer to one page call. It notes the page generation when it is created, so it must
// be made while the calling page is still the current one; take_message does this on arrival.
class WindowResponder final : public commands::Responder {
public:
    WindowResponder(std::shared_ptr<View> view, double id)
        : m_view(std::move(view))
        , m_id(id)
        , m_generation(m_view->page_generation.load())
    {
    }

    void resolve(std::string json_text) override { answer(true, std::move(json_text)); }
    void reject(std::string text) override { answer(false, json_string(text)); }

private:
    // The value is pasted into the script as it is, so it must already be a JSON text: resolve
    // passes its argument through, while reject quotes its plain text first. The leading test
    // makes the script do nothing in a page without the bridge object.
    void answer(bool ok, std::string value)
    {
        std::string script = "window.__quillmarNative&&window.__quillmarNative.answer(" + core::Json(m_id).dump() + ","
            + (ok ? "true" : "false") + "," + value + ")";
        // The generation is compared inside the job, not before queuing it, because a new page may
        // start loading between the two. The captured shared pointer keeps the view's record alive
        // until then.
        on_main_loop([view = m_view, generation = m_generation, script = std::move(script)] {
            if (view->page_generation.load() == generation)
                view->evaluate(script);
        });
    }

    std::shared_ptr<View> m_view;
    double m_id;
    std::uint64_t m_generation;
};

// Sends the program's events to the page. Unlike answers they belong to no single call, so they
// carry no generation and go to whichever page is loaded when the job runs.
class WindowEvents final : public scan::EventSink {
public:
    explicit WindowEvents(std::shared_ptr<View> view)
        : m_view(std::move(view))
    {
    }

    void emit_event(std::string_view name, const core::Json& payload) override
    {
        std::string script = "window.__quillmarNative&&window.__quillmarNative.event(" + json_string(name) + ","
            + core::to_json_text(payload) + ")";
        on_main_loop([view = m_view, script = std::move(script)] { view->evaluate(script); });
    }

private:
    std::shared_ptr<View> m_view;
};

// Lets a worker thread ask for a path with a native file dialog: the dialog runs on the main loop
// while the caller waits on a future.
class WindowDialogs final : public commands::DialogProvider {
public:
    explicit WindowDialogs(std::shared_ptr<View> view)
        : m_view(std::move(view))
    {
    }

    // Blocks until the user has answered, so it must not be called on the main loop's thread: that
    // thread would wait for a response only it can deliver. The request is copied into the job,
    // and an empty result means that nothing was chosen.
    std::optional<std::string> show_dialog(const commands::DialogRequest& request) override
    {
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto chosen = answer->get_future();
        on_main_loop([view = m_view, request, answer] { show_native(*view, request, answer); });
        return chosen.get();
    }

private:
    using Answer = std::shared_ptr<std::promise<std::optional<std::string>>>;

    static void show_native(View& view, const commands::DialogRequest& request, Answer answer)
    {
        // Opening a file is the default for a kind that is neither a folder choice nor a save.
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = "_Open";
        if (request.kind == commands::DialogKind::ChooseFolder) {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            accept = "_Select";
        } else if (request.kind == commands::DialogKind::SaveFile) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            accept = "_Save";
        }
        GtkFileChooserNative* dialog
            = gtk_file_chooser_native_new(request.title.c_str(), GTK_WINDOW(view.window), action, accept, "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        for (const auto& filter : request.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            // Extensions are expected without a dot: "txt" becomes the pattern "*.txt". The
            // chooser takes over the filter's floating reference, so it is not released here.
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, file_filter);
        }
        if (request.kind == commands::DialogKind::SaveFile) {
            // GTK asks before an existing file is chosen. A suggested name is set only here
            // because GTK allows it only for choosers that save.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (request.default_name)
                gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
        }
        // The handler needs its own share of the promise after this function has returned. It is
        // deleted with the signal's closure, not in the handler.
        auto* held = new Answer(std::move(answer));
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                auto* waiting = static_cast<Answer*>(data);
                // Stays empty on cancel or close, and also when the choice has no local file name.
                // The promise is fulfilled in each case, as the waiting thread would otherwise
                // block on.
                std::optional<std::string> path;
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                        path = file;
                        g_free(file);
                    }
                }
                (*waiting)->set_value(std::move(path));
                // Drops the reference gtk_file_chooser_native_new returned; GTK does not own
                // native dialogs, so without this each one would stay in memory.
                g_object_unref(native);
            }),
            held, [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
        // Returns at once; the choice arrives later through the response handler.
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    std::shared_ptr<View> m_view;
};

// Ties the window to the program's hooks: it takes page calls in, hands out the event sink and
// dialogs, and decides when and with which code the main loop ends.
class WindowShell final : public Shell {
public:
    WindowShell(const AppContext& context, std::shared_ptr<View> view)
        : m_context(context)
        , m_view(std::move(view))
        , m_events(std::make_shared<WindowEvents>(m_view))
        , m_dialogs(m_view)
    {
    }

    std::shared_ptr<scan::EventSink> events() override { return m_events; }
    commands::DialogProvider& dialogs() override { return m_dialogs; }

    void request_exit(int code) override
    {
        // The job holds a plain pointer to the shell, so the shell must still exist when the job
        // runs.
        on_main_loop([this, code] { leave_loop(code); });
    }

    int run(ShellHooks hooks) override
    {
        // The order matters: the hooks are stored before signals that use them are connected, the
        // signals are connected before the page loads so that its first load and messages are
        // seen, and setup runs before the page can make a call.
        m_hooks = std::move(hooks);
        connect_view();
        m_hooks.setup();
        m_hooks.on_run_event(RunEvent::Ready);
        const std::string start = std::string(page_origin) + std::string(m_context.window.url);
        webkit_web_view_load_uri(m_view->web_view, start.c_str());
        gtk_widget_show_all(m_view->window);
        gtk_main();
        m_hooks.on_run_event(RunEvent::Exit);
        return m_exit_code;
    }

private:
    // The first exit wins: after a request with code 3, closing the window does not turn it into
    // 0. The flag is set before the hook runs, so an exit requested from inside the hook is
    // ignored.
    void leave_loop(int code)
    {
        if (m_leaving)
            return;
        m_leaving = true;
        m_exit_code = code;
        m_hooks.on_run_event(RunEvent::ExitRequested);
        gtk_main_quit();
    }

    void connect_view()
    {
        g_signal_connect(m_view->window, "delete-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                // Returning TRUE stops GTK from destroying the window, so the widgets in View
                // remain usable while the exit hooks run.
                static_cast<WindowShell*>(self)->leave_loop(0);
                return TRUE;
            }),
            this);
        g_signal_connect(m_view->web_view, "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                // Each started load counts, a reload included, so calls still open from before a
                // reload are not answered into the fresh page.
                if (event == WEBKIT_LOAD_STARTED)
                    ++static_cast<WindowShell*>(self)->m_view->page_generation;
            }),
            this);
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view->web_view);
        // Connected before the handler is registered, so no message can arrive without a receiver.
        // The signal detail must equal the name registered below.
        g_signal_connect(content, "script-message-received::quillmar", G_CALLBACK(on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(content, "quillmar");
    }

    // The signal hands a JavaScript result (older WebKitGTK) or a JSCValue (newer): both carry the message text.
    static void on_script_message(WebKitUserContentManager*, gpointer message, gpointer self)
    {
        JSCValue* value = nullptr;
        if (G_TYPE_CHECK_INSTANCE_TYPE(message, JSC_TYPE_VALUE))
            value = JSC_VALUE(message);
        else
            value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(message));
        // Only a string is taken as a message; other JavaScript values are dropped without an
        // answer.
        if (value == nullptr || !jsc_value_is_string(value))
            return;
        // The returned copy belongs to the caller, so it is freed once its text is in the
        // std::string.
        char* text = jsc_value_to_string(value);
        std::string message_text = text != nullptr ? text : "";
        g_free(text);
        static_cast<WindowShell*>(self)->take_message(message_text);
    }

    void take_message(const std::string& text)
    {
        // Only the embedded page may call; a page the view was led to elsewhere gets no answer.
        if (!m_view->shows_own_page())
            return;
        // Parsing without exceptions matters here because this runs inside a C signal callback;
        // malformed text gives a value that is no object and is dropped by the next check.
        auto message = core::Json::parse(text, nullptr, false);
        if (!message.is_object() || !message.contains("id") || !message["id"].is_number()
            || !message.contains("command") || !message["command"].is_string())
            return;
        // From here on there is an id to answer to, so later problems are rejected through the
        // responder instead of being dropped in silence.
        auto responder = std::make_shared<WindowResponder>(m_view, message["id"].get<double>());
        std::string name = message["command"].get<std::string>();
        // Missing and null arguments both become an empty object, so handlers can look up members
        // without a special case. An array or a plain value is rejected below.
        core::Json arguments = message.value("args", core::Json(nullptr));
        if (arguments.is_null())
            arguments = core::Json::object();
        if (!arguments.is_object())
            return responder->reject("command " + name + ": the arguments are no object");
        // Names with this prefix are handled in this class and do not reach the handle_call hook.
        if (name.starts_with("plugin:"))
            return run_plugin_command(name, arguments, std::move(responder));
        m_hooks.handle_call(commands::Call { std::move(name), std::move(arguments), std::move(responder) });
    }

    void run_plugin_command(
        const std::string& name, const core::Json& arguments, std::shared_ptr<commands::Responder> responder)
    {
        // One text serves the three commands: "message" wins over "url", and with neither it is
        // empty.
        const std::string text = arguments.value("message", arguments.value("url", std::string()));
        if (name == "plugin:dialog|message") {
            // The call is answered as soon as the box is shown, without waiting for it to be
            // closed. A confirm instead gives its responder to the box, which answers when the
            // user does.
            show_message(text, false, nullptr);
            return responder->resolve("null");
        }
        if (name == "plugin:dialog|confirm")
            return show_message(text, true, std::move(responder));
        if (name == "plugin:shell|open") {
            // Keeps addresses of other kinds, such as "file:", from reaching the desktop's default
            // programs.
            if (!is_openable_address(text))
                return responder->reject("not an address that can be opened: " + text);
            GError* error = nullptr;
            if (!gtk_show_uri_on_window(GTK_WINDOW(m_view->window), text.c_str(), GDK_CURRENT_TIME, &error)) {
                // The reason is copied before the error that owns it is freed.
                std::string reason = error != nullptr ? error->message : "the address could not be opened";
                g_clear_error(&error);
                return responder->reject(reason);
            }
            return responder->resolve("null");
        }
        responder->reject("unknown command: " + name);
    }

    // A message box that does not block the page; a question answers true for OK, false otherwise.
    void show_message(const std::string& text, bool question, std::shared_ptr<commands::Responder> responder)
    {
        // The text is passed as an argument to "%s", so a percent sign in it is shown and not read
        // as a format.
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_view->window), GTK_DIALOG_DESTROY_WITH_PARENT,
            question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
            text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), std::string(m_context.product_name).c_str());
        // Holds a null responder for a plain message; the handler then only closes the box.
        auto* held = new std::shared_ptr<commands::Responder>(std::move(responder));
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
                auto& waiting = *static_cast<std::shared_ptr<commands::Responder>*>(data);
                // Closing the box in another way than with OK also arrives as a response and
                // answers "false", so a question does not stay open in the page.
                if (waiting)
                    waiting->resolve(response == GTK_RESPONSE_OK ? "true" : "false");
                waiting.reset();
                gtk_widget_destroy(GTK_WIDGET(shown));
            }),
            held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<commands::Responder>*>(data); },
            GConnectFlags(0));
        gtk_widget_show(dialog);
    }

    // A reference, not a copy: the context must outlive the shell.
    const AppContext& m_context;
    // Declared before the events and dialogs because members are initialised in this order, and
    // both are built from it.
    std::shared_ptr<View> m_view;
    std::shared_ptr<WindowEvents> m_events;
    WindowDialogs m_dialogs;
    ShellHooks m_hooks;
    // Read and written only by leave_loop, which is reached through on_main_loop or the window's
    // close signal, so it has no lock.
    bool m_leaving { false };
    int m_exit_code { 0 };
};

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    const auto& context = *static_cast<const AppContext*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> asset;
    if (uri.starts_with(page_origin))
        asset = serve_page_asset(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error
            = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file: %s", std::string(uri).c_str());
        // The request keeps its own copy of the error, so this one is freed right after.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Read before the body is moved away on the next line, which leaves the original string's
    // contents unspecified.
    const auto length = static_cast<gint64>(asset->body.size());
    auto* body = new std::string(std::move(asset->body));
    // Wraps the heap string without copying it. The string is deleted when the last reference to
    // the bytes goes, which may be long after this function has returned because WebKit reads the
    // stream later.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, std::string(asset->content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", context.content_security_policy.c_str());
    // Keeps WebKit from storing the files, so a later start does not show pages from an earlier
    // program version.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace

// Unlike gtk_init, this reports a missing display by returning false instead of ending the
// process. It must succeed before make_window_shell creates widgets.
bool open_display()
{
    return gtk_init_check(nullptr, nullptr);
}

bool is_openable_address(std::string_view url)
{
    for (std::string_view prefix : { "http://", "https://", "mailto:", "tel:" }) {
        if (url.starts_with(prefix))
            return true;
    }
    return false;
}

// Builds the web context, view and window but loads nothing; run does that. The scheme handler and
// the shell both keep the address of context, so it must live as long as they do. Needs a GTK that
// open_display has initialised.
core::Expected<std::unique_ptr<Shell>, std::string> make_window_shell(const AppContext& context)
{
    const auto data_folder = platform::app_data_dir() / "webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory",
        (data_folder / "data").c_str(), "base-cache-directory", (data_folder / "cache").c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (web_context == nullptr)
        return core::failure(std::string("the web view's context cannot be made"));
    webkit_web_context_register_uri_scheme(
        web_context, page_scheme, serve_scheme_request, const_cast<AppContext*>(&context), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Treats the page as a secure context, which some web features require, and the next call lets
    // the scheme take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allowed = std::string(page_origin) + "*";
    const char* const allow_list[] = { allowed.c_str(), nullptr };
    for (auto script : context.scripts) {
        // Injected at document start so that the scripts have run before the page's own, and only
        // in the top frame, so embedded frames do not get them.
        WebKitUserScript* user_script = webkit_user_script_new(std::string(script).c_str(),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }

    auto view = std::make_shared<View>();
    // Both objects can only be given while the view is constructed, so it is made through
    // g_object_new. The view holds its own references, which is why ours are dropped just below.
    view->web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);

    const auto& options = context.window;
    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(view->window, std::string(options.label).c_str());
    gtk_window_set_title(GTK_WINDOW(view->window), std::string(options.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(view->window), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(view->window), options.resizable);
    // Only the minimum size is meant: the mask passed to GTK names just that hint, and the zeroed
    // fields are ignored.
    GdkGeometry hints {};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(view->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (options.center)
        gtk_window_set_position(GTK_WINDOW(view->window), GTK_WIN_POS_CENTER);
    // Four bytes per pixel, so a row takes size * 4: an icon of size 32 has rows of 128 bytes and
    // 4096 bytes in all. The pixels are not copied and no destroy function is given, so they stay
    // the context's and must outlive the icon.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, context.icon.size,
        context.icon.size, context.icon.size * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(view->window), icon);
    // The window holds its own reference to the icon by now.
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->web_view));
    foundation::log_info(log_target, "window shell ready");
    return std::unique_ptr<Shell>(std::make_unique<WindowShell>(context, std::move(view)));
}

} // namespace quillmar::app

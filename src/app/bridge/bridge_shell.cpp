#include "app/bridge/bridge_shell.h"

#include <charconv>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/bridge/bridge_admission.h"
#include "app/bridge/bridge_dialogs.h"
#include "app/bridge/bridge_guard.h"
#include "app/bridge/bridge_server.h"
#include "app/bridge/event_hub.h"
#include "app/bridge/main_queue.h"
#include "app/bridge/request_head.h"
#include "core/json_writer.h"
#include "foundation/log.h"
#include "platform/wakeup.h"

namespace quillmar::app {

namespace {

constexpr std::string_view log_target = "bridge";
constexpr std::string_view dialog_answer_command = "plugin:dialog|answer";
// The longest silence on an event stream: read_stream waits this long for an event, after which
// serve_events writes a comment line, a write that can show that the peer has gone.
constexpr std::chrono::seconds event_keep_alive { 15 };
// An open event stream holds one worker, and so does a call until it is answered. With the hub's
// default limit of 8 streams, about 56 workers stay free for calls and page files.
constexpr std::size_t server_threads = 64;
// The reconnection time, in milliseconds, sent to a stream ended to make room for a newer one.
constexpr std::string_view ended_stream_retry = "retry: 60000\n\n";

// Where the three injected scripts are served, below the token.
constexpr std::array<std::string_view, 3> script_paths { "__shell/shell.js", "__shell/dialog.js", "__shell/opener.js" };

std::string exiting_text()
{
    return "Application is exiting";
}

// Answers one page call into the HTTP thread that waits for it. A call dropped unanswered (the loop ended before it
// ran) is rejected, so no request waits for ever.
class BridgeResponder final : public commands::Responder {
public:
    ~BridgeResponder() override
    {
        // exchange lets exactly one caller see false, whichever thread it is on. A second
        // set_value on the promise would throw, and a throw out of this destructor would end the
        // process.
        if (!m_answered.exchange(true))
            m_promise.set_value(reject_body(exiting_text()));
    }

    // May be called once only: a second get_future on the same promise throws.
    std::future<std::string> body() { return m_promise.get_future(); }

    // json_text is spliced in as it stands, so it must be one complete JSON value: resolve("3")
    // answers {"ok":true,"value":3}.
    void resolve(std::string json_text) override
    {
        if (!m_answered.exchange(true))
            m_promise.set_value("{\"ok\":true,\"value\":" + json_text + "}");
    }

    void reject(std::string text) override
    {
        if (!m_answered.exchange(true))
            m_promise.set_value(reject_body(text));
    }

    // Static, because calls refused without a responder need the same body. It is sent with the
    // normal success status, so the page tells a failed call by its "ok" field; 400 and 415 mean
    // that the request was no proper call.
    static std::string reject_body(const std::string& text)
    {
        return core::to_json_text(core::Json { { "ok", false }, { "error", text } });
    }

private:
    std::atomic<bool> m_answered { false };
    std::promise<std::string> m_promise;
};

void set_common_headers(httplib::Response& response, const std::string& policy)
{
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    // The token is part of every page address, so the browser is told never to pass that address
    // on as a referrer.
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Content-Security-Policy", policy);
}

// Members are built in the order they are declared, not in that of the initializer list: m_hub
// must stay above m_dialogs, which takes a reference to it. The context is kept by reference and
// must outlive the shell.
class BridgeShell final : public Shell {
public:
    BridgeShell(const AppContext& context, BridgeOptions options, std::string token, std::uint16_t port,
        std::unique_ptr<BridgeServer> server)
        : m_context(context)
        , m_options(std::move(options))
        , m_guard(std::move(token), port)
        , m_hub(std::make_shared<EventHub>())
        , m_dialogs(*m_hub)
        , m_server(std::move(server))
    {
    }

    std::shared_ptr<scan::EventSink> events() override { return m_hub; }
    commands::DialogProvider& dialogs() override { return m_dialogs; }
    void request_exit(int code) override { m_queue.request_exit(code); }

    int run(ShellHooks hooks) override
    {
        m_hooks = std::move(hooks);
        // Setup and the Ready event finish before the server thread starts, so no page call can
        // reach handle_call earlier. m_hooks is also written before any thread started here could
        // read it, which is why it has no lock.
        m_hooks.setup();
        m_hooks.on_run_event(RunEvent::Ready);
        install_routes();
        std::thread server_thread(
            [this] { m_server->serve([this](std::string_view head) { return refusal_of_head(head, m_guard); }); });
        std::thread signal_thread = watch_stop_signals();
        if (m_options.announce)
            m_options.announce(m_guard.page_url());

        const int code = m_queue.run();
        m_hooks.on_run_event(RunEvent::ExitRequested);
        // The order matters. halt() returns only once the requests being served have ended, and
        // event streams and unanswered calls end only when they see the hub closed. Halting first
        // could wait for ever on an open stream.
        m_hub->close();
        m_dialogs.close();
        m_server->halt();
        server_thread.join();
        // The signal thread may still be waiting for a signal that never comes, for instance when
        // the exit came from request_exit. The wakeup ends that wait, so the join below returns.
        if (m_wakeup)
            m_wakeup->signal();
        if (signal_thread.joinable())
            signal_thread.join();
        m_hooks.on_run_event(RunEvent::Exit);
        return code;
    }

private:
    // Returns an empty thread when there is nothing to watch or no wakeup can be made, so the
    // caller must ask joinable() before joining. m_wakeup is filled before the thread starts,
    // since the thread reads its descriptor.
    std::thread watch_stop_signals()
    {
        if (!m_options.stop_signals)
            return {};
        auto wakeup = platform::Wakeup::create();
        if (!wakeup) {
            foundation::log_warn(log_target, "stop signals are not watched: {}", wakeup.error().message);
            return {};
        }
        m_wakeup.emplace(std::move(*wakeup));
        return std::thread([this] {
            auto signal = m_options.stop_signals->wait(m_wakeup->descriptor());
            if (signal && *signal)
                m_queue.request_exit(0);
        });
    }

    void install_routes()
    {
        m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            // A missing Origin and an empty one are told apart: nullopt against an empty text.
            // origin only views origin_text, which therefore has to live until the guard has
            // answered.
            std::optional<std::string_view> origin;
            std::string origin_text = request.get_header_value("Origin");
            if (request.has_header("Origin"))
                origin = origin_text;
            if (!m_guard.accepts_peer(request.get_header_value("Host"), origin)
                || !m_guard.path_below_token(request.path)) {
                response.status = 403;
                return httplib::Server::HandlerResponse::Handled;
            }
            // Nothing this bridge sends is worth compressing on the loopback, and the HTTP library compresses with
            // brotli's slowest level whenever the browser accepts it: over 100 ms for a task list of 45 KB, more for
            // the page's scripts. The request is the library's own object, lent to this hook read-only; the hook
            // runs before anything else reads it.
            const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The path is dereferenced unchecked here and in the POST route: the pre-routing handler
        // has already answered 403 to every path that is not below the token.
        m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            serve_get(std::string(*m_guard.path_below_token(request.path)), request, response);
        });
        m_server->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            if (*m_guard.path_below_token(request.path) != "invoke") {
                response.status = 404;
                return;
            }
            serve_invoke(request, response);
        });
    }

    void serve_get(const std::string& below, const httplib::Request& request, httplib::Response& response)
    {
        set_common_headers(response, m_context.content_security_policy);
        if (below == "events")
            return serve_events(request, response);
        // The index links both arrays: m_context.scripts must hold its texts in the order of
        // script_paths.
        for (std::size_t i = 0; i < script_paths.size(); ++i) {
            if (below == script_paths[i]) {
                response.set_content(std::string(m_context.scripts[i]), "text/javascript; charset=utf-8");
                return;
            }
        }
        auto asset = serve_page_asset("/" + below);
        if (!asset) {
            response.status = 404;
            return;
        }
        // The page itself can be asked for by the bare token path or by name, and both need the
        // scripts. Other files go out as they are.
        if (below.empty() || below == "index.html")
            asset->body = inject_shell_scripts(asset->body);
        response.set_content(asset->body, std::string(asset->content_type));
    }

    void serve_events(const httplib::Request& request, httplib::Response& response)
    {
        // The cursor is the id of the next event to send. It is shared because the provider runs
        // once per chunk and must find the position the last run left. Taking it before the stream
        // opens means an event emitted in between is still sent.
        auto cursor = std::make_shared<std::uint64_t>(m_hub->next_id());
        if (request.has_header("Last-Event-ID")) {
            std::string last = request.get_header_value("Last-Event-ID");
            std::uint64_t id = 0;
            auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), id);
            // Only a text that is a number to its last character counts: "41" resumes at event 42,
            // while "41x" leaves the cursor at the next new event.
            if (error == std::errc() && end == last.data() + last.size())
                *cursor = id + 1;
        }
        const std::uint64_t stream = m_hub->open_stream();
        response.set_chunked_content_provider(
            "text/event-stream",
            [hub = m_hub, cursor, stream](std::size_t, httplib::DataSink& sink) {
                auto read = hub->read_stream(stream, *cursor, event_keep_alive);
                if (read.ended) {
                    // A stream ended to make room for a newer one tells its page to wait long before it comes
                    // back, so pages over the limit take turns slowly rather than ending each other at once.
                    if (!hub->closed())
                        sink.write(ended_stream_retry.data(), ended_stream_retry.size());
                    sink.done();
                    return true;
                }
                std::string text;
                for (const auto& event : read.events) {
                    // The data is compact JSON, where line breaks inside strings are escaped, so
                    // one data line carries the whole event and the empty line ends it.
                    text += "id: " + std::to_string(event.id) + "\ndata: " + event.data + "\n\n";
                    *cursor = event.id + 1;
                }
                // A line that starts with a colon is a comment to the browser's event reader, so
                // the page sees no event.
                if (text.empty())
                    text = ": keep-alive\n\n";
                return sink.write(text.data(), text.size());
            },
            [hub = m_hub, stream](bool) { hub->close_stream(stream); });
    }

    void serve_invoke(const httplib::Request& request, httplib::Response& response)
    {
        response.set_header("Cache-Control", "no-store");
        if (!is_json_media_type(request.get_header_value("Content-Type"))) {
            response.status = 415;
            return;
        }
        // With exceptions turned off, broken JSON gives a discarded value, which is no object and
        // so gets 400 like any other wrong shape.
        auto message = core::Json::parse(request.body, nullptr, false);
        if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
            response.status = 400;
            return;
        }
        // Missing and null "args" both become an empty object, so a handler can count on an
        // object; a list, number or text is refused.
        core::Json arguments = message.value("args", core::Json(nullptr));
        if (arguments.is_null())
            arguments = core::Json::object();
        if (!arguments.is_object()) {
            response.status = 400;
            return;
        }
        std::string name = message["command"].get<std::string>();
        // Answered on this worker, not through the queue: if a job on the main thread were waiting
        // for the dialog, an answer queued behind it would never run.
        if (name == dialog_answer_command)
            return answer_dialog(arguments, response);

        auto responder = std::make_shared<BridgeResponder>();
        auto body = responder->body();
        commands::Call call { std::move(name), std::move(arguments), responder };
        // The call must hold the last reference. When the queue drops the job, the responder is
        // then destroyed and rejects at once; a reference kept here would hold that back.
        responder.reset();
        const bool posted
            = m_queue.post([this, call = std::move(call)]() mutable { m_hooks.handle_call(std::move(call)); });
        if (!posted) {
            response.set_content(BridgeResponder::reject_body(exiting_text()), "application/json");
            return;
        }
        // Something may keep the responder beyond the end of the queue, so the future alone is not
        // enough. Looking at the hub every 200 ms frees this worker soon after shutdown starts,
        // which halt() waits for.
        while (body.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (m_hub->closed()) {
                response.set_content(BridgeResponder::reject_body(exiting_text()), "application/json");
                return;
            }
        }
        response.set_content(body.get(), "application/json");
    }

    void answer_dialog(const core::Json& arguments, httplib::Response& response)
    {
        auto id = arguments.find("id");
        auto path = arguments.find("path");
        // arguments is known to be an object here. An id of -1 or "3" is refused; a path that is
        // missing or null is accepted and passed on as no choice.
        if (id == arguments.end() || !id->is_number_unsigned()
            || (path != arguments.end() && !path->is_null() && !path->is_string())) {
            response.set_content(
                BridgeResponder::reject_body("plugin:dialog|answer: needs id and path"), "application/json");
            return;
        }
        std::optional<std::string> chosen;
        if (path != arguments.end() && path->is_string())
            chosen = path->get<std::string>();
        m_dialogs.answer(id->get<std::uint64_t>(), std::move(chosen));
        response.set_content("{\"ok\":true,\"value\":null}", "application/json");
    }

    const AppContext& m_context;
    BridgeOptions m_options;
    BridgeGuard m_guard;
    std::shared_ptr<EventHub> m_hub;
    BridgeDialogs m_dialogs;
    std::unique_ptr<BridgeServer> m_server;
    MainQueue m_queue;
    ShellHooks m_hooks;
    std::optional<platform::Wakeup> m_wakeup;
};

} // namespace

core::Expected<std::uint16_t, std::string> bridge_port_from_environment()
{
    const char* text = std::getenv("QUILLMAR_BRIDGE_PORT");
    if (text == nullptr || *text == '\0')
        return default_bridge_port;
    std::string_view value(text);
    std::uint16_t port = 0;
    // The whole text must be a number that fits 16 bits: "8080" passes, while "80a", "-1" and
    // "65536" are failures. "0" passes and later asks for any free port.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size())
        return core::failure("QUILLMAR_BRIDGE_PORT is no port number: " + std::string(value));
    return port;
}

std::string inject_shell_scripts(std::string_view html)
{
    // The addresses are relative, so the browser resolves them against the page's own and the
    // token need not be known here.
    std::string tags;
    for (auto path : script_paths)
        tags += "<script src=\"" + std::string(path) + "\"></script>";
    std::string page(html);
    auto head = page.find("<head>");
    // 6 is the length of "<head>": in "<html><head>" it is found at 6 and the tags go in at 12. A
    // page without that exact tag gets them before its first script, or at its very start when it
    // has none.
    if (head != std::string::npos)
        return page.insert(head + 6, tags);
    auto first_script = page.find("<script");
    return page.insert(first_script == std::string::npos ? 0 : first_script, tags);
}

core::Expected<std::unique_ptr<Shell>, std::string> make_bridge_shell(const AppContext& context, BridgeOptions options)
{
    auto token = make_bridge_token();
    if (!token)
        return core::failure("no token for the bridge: " + token.error().message);
    auto server = BridgeServer::create(server_threads);
    if (!server)
        return core::failure("the bridge cannot serve: " + server.error().message);
    // An int, since -1 stands for a failed bind. The port that was really bound goes to the guard
    // and the page address, so a requested 0 must be replaced by it before the shell is built.
    int port = options.port;
    if (port == 0)
        port = (*server)->bind_to_any_port("127.0.0.1");
    else if (!(*server)->bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0)
        return core::failure("the bridge cannot listen on 127.0.0.1:" + std::to_string(options.port));
    return std::unique_ptr<Shell>(std::make_unique<BridgeShell>(
        context, std::move(options), std::move(*token), static_cast<std::uint16_t>(port), std::move(*server)));
}

} // namespace quillmar::app

// The in-process command harness.
#include "support/command_harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "commands/bridge_texts.h"
#include "core/json_parser.h"

namespace quillmar::testing {

namespace {

// Answers a future; a second answer of one call is a fault of the dispatcher.
class PromiseResponder final : public commands::Responder {
public:
    std::future<CallOutcome> future() { return m_promise.get_future(); }
    void resolve(std::string json_text) override { answer({ true, std::move(json_text) }); }
    void reject(std::string text) override { answer({ false, std::move(text) }); }

private:
    void answer(CallOutcome outcome)
    {
        // The exchange lets just one caller through, even when two threads answer at once;
        // set_value on a used promise would throw instead of showing the second text.
        if (m_answered.exchange(true)) {
            std::fprintf(stderr, "a call was answered twice, the second time with: %s\n", outcome.text.c_str());
            std::abort();
        }
        m_promise.set_value(std::move(outcome));
    }

    std::promise<CallOutcome> m_promise;
    std::atomic<bool> m_answered { false };
};

} // namespace

core::Json CallOutcome::json() const
{
    if (!resolved)
        throw std::runtime_error("the call was rejected: " + text);
    auto parsed = core::parse_json(text);
    if (!parsed)
        throw std::runtime_error("the answer is no JSON: " + text);
    return std::move(*parsed);
}

// m_main is declared last, so the mutex, the queue and the stop flag exist before its thread
// enters main_loop.
CommandHarness::CommandHarness(commands::CommandContext context, commands::BlockingPool::Limits limits)
    : m_pool(std::make_unique<commands::BlockingPool>(limits))
    , m_dispatcher(std::move(context), *m_pool)
    , m_main([this] { main_loop(); })
{
}

// Joins the main thread before the pool goes, because a queued call may still reach the pool
// through m_dispatcher. The reset is explicit since m_dispatcher, declared after m_pool, would
// otherwise be destroyed first.
CommandHarness::~CommandHarness()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    m_main.join();
    m_pool.reset();
}

void CommandHarness::main_loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [&] { return m_stopping || !m_calls.empty(); });
        // Stopping alone does not end the loop: the queue is drained first, so calls queued before
        // the destructor still run.
        if (m_calls.empty())
            return;
        auto next = std::move(m_calls.front());
        m_calls.pop_front();
        // Unlocked while the call runs, so that other threads, or the call itself, can queue more.
        lock.unlock();
        next();
        lock.lock();
    }
}

std::future<CallOutcome> CommandHarness::invoke(std::string name, std::string_view arguments)
{
    auto responder = std::make_shared<PromiseResponder>();
    auto future = responder->future();
    auto parsed = core::parse_json(arguments);
    if (!parsed)
        throw std::invalid_argument("the arguments are no JSON: " + std::string(arguments));
    commands::Call call { std::move(name), std::move(*parsed), responder };
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back([this, call = std::move(call)]() mutable {
            // Name and responder are copied first because the call is moved away, and a name the
            // dispatcher does not know still needs its rejection.
            const std::string called = call.name;
            auto answer_to = call.responder;
            if (!m_dispatcher.invoke_handler(std::move(call)))
                answer_to->reject(commands::unknown_command_text(called));
        });
    }
    m_ready.notify_one();
    return future;
}

CallOutcome CommandHarness::call(std::string name, std::string_view arguments)
{
    return invoke(std::move(name), arguments).get();
}

} // namespace quillmar::testing

// The command layer in-process, as a shell runs it: calls go in on a main thread of their own, one at a time, and
// every answer comes back through a future, whichever thread gave it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "commands/blocking_pool.h"
#include "commands/command_context.h"
#include "commands/dispatcher.h"
#include "core/json.h"

namespace quillmar::testing {

/// How one call was answered.
struct CallOutcome {
    bool resolved { false };
    std::string text; ///< the JSON text when resolved, the rejection text otherwise
    /// The answer parsed; throws for a rejected call or an answer that is no JSON.
    core::Json json() const;
};

class CommandHarness {
public:
    explicit CommandHarness(commands::CommandContext context, commands::BlockingPool::Limits limits = {});
    /// Lets the main thread finish the calls it holds, then the pool its jobs.
    ~CommandHarness();
    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    /// Queues the call for the main thread; arguments is JSON text (throws when it is none). A name outside the
    /// table is rejected with the shell's unknown-command text. A call answered twice aborts the program.
    [[nodiscard]] std::future<CallOutcome> invoke(std::string name, std::string_view arguments = "{}");
    /// invoke, waiting for the answer.
    [[nodiscard]] CallOutcome call(std::string name, std::string_view arguments = "{}");

private:
    void main_loop();

    std::unique_ptr<commands::BlockingPool> m_pool;
    commands::Dispatcher m_dispatcher;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_calls;
    bool m_stopping { false };
    std::thread m_main;
};

} // namespace quillmar::testing

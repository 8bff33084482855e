// Sized threads on pthread attributes.
#include "platform/sized_thread.h"

#include <pthread.h>
#include <string>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

namespace {

// Runs a function on a new thread with a chosen stack size and returns once it has finished. The
// Start record lives on the caller's stack, which works because the caller joins the thread before
// leaving.
struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* argument)
{
    auto* start = static_cast<Start*>(argument);
    ::pthread_setname_np(::pthread_self(), start->name.c_str());
    start->body();
    return nullptr;
}

} // namespace

core::Result<void> run_on_sized_thread(std::string_view name, std::size_t stack_bytes, std::function<void()> body)
{
    // Linux limits a thread name to 16 bytes with its ending NUL, so a longer one is cut to 15
    // rather than refused.
    Start start { std::string(name.substr(0, 15)), std::move(body) };
    pthread_attr_t attributes;
    if (int error = ::pthread_attr_init(&attributes); error != 0)
        return core::fail(linux_os::os_error("thread attributes", error));
    // Pthread calls return their error instead of setting errno. A refused stack size skips the
    // creation but still reaches the destroy call.
    int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread {};
    if (error == 0)
        error = ::pthread_create(&thread, &attributes, thread_main, &start);
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        return core::fail(linux_os::os_error("create a thread", error));
    ::pthread_join(thread, nullptr);
    return {};
}

} // namespace quillmar::platform

// The pause and cancel requests of running recovery jobs, by job id: set by the job commands, read by the jobs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "index/task_store.h"

namespace quillmar::tasks {

/// One per process. Each map has its own mutex, held for one lookup or change and never together with the other
/// or with the task store's lock. An id that is not registered (never started, finished, or the empty id of a
/// recovery run without control) reads as neither paused nor cancelled, and requests for it change nothing.
class RecoverControl {
public:
    /// Fresh false flags under the id (cancelled first, then paused), replacing earlier ones.
    void register_recover_job(std::string_view job_id);
    /// Removes the id (cancelled first, then paused); an absent id is ignored.
    void unregister_recover_job(std::string_view job_id);

    [[nodiscard]] bool is_recover_cancelled(std::string_view job_id) const;
    [[nodiscard]] bool is_recover_paused(std::string_view job_id) const;
    /// The cancelled flag stays set until the id is registered again.
    void cancel_recover_flag(std::string_view job_id);
    void set_recover_paused(std::string_view job_id, bool paused);

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    class FlagMap {
    public:
        void insert_fresh(std::string_view job_id);
        void erase(std::string_view job_id);
        [[nodiscard]] Flag find(std::string_view job_id) const;

    private:
        mutable std::mutex m_mutex;
        index::TextMap<Flag> m_flags;
    };

    FlagMap m_cancelled;
    FlagMap m_paused;
};

} // namespace quillmar::tasks

// Pause and cancel flags of recovery jobs.
#include "tasks/recover_control.h"

namespace quillmar::tasks {

// Keeps a cancel and a pause flag for each registered job, in two maps with a lock each. Setters
// and queries look the flag up under the lock, then use the atomic outside it. Without a
// registered job, queries answer false and setters do nothing.
void RecoverControl::FlagMap::insert_fresh(std::string_view job_id)
{
    std::lock_guard lock(m_mutex);
    // Registering an id again puts a new false flag in place; a holder of the old one no longer
    // sees changes.
    m_flags.insert_or_assign(std::string(job_id), std::make_shared<std::atomic<bool>>(false));
}

void RecoverControl::FlagMap::erase(std::string_view job_id)
{
    std::lock_guard lock(m_mutex);
    if (const auto found = m_flags.find(job_id); found != m_flags.end())
        m_flags.erase(found);
}

RecoverControl::Flag RecoverControl::FlagMap::find(std::string_view job_id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_flags.find(job_id);
    // The shared pointer is copied under the lock, so the flag outlives an erase by another
    // thread.
    return found == m_flags.end() ? nullptr : found->second;
}

void RecoverControl::register_recover_job(std::string_view job_id)
{
    m_cancelled.insert_fresh(job_id);
    m_paused.insert_fresh(job_id);
}

void RecoverControl::unregister_recover_job(std::string_view job_id)
{
    m_cancelled.erase(job_id);
    m_paused.erase(job_id);
}

bool RecoverControl::is_recover_cancelled(std::string_view job_id) const
{
    const Flag flag = m_cancelled.find(job_id);
    return flag && flag->load();
}

bool RecoverControl::is_recover_paused(std::string_view job_id) const
{
    const Flag flag = m_paused.find(job_id);
    return flag && flag->load();
}

void RecoverControl::cancel_recover_flag(std::string_view job_id)
{
    // Cancelling is one-way: only registering the job again gives a false flag.
    if (const Flag flag = m_cancelled.find(job_id))
        flag->store(true);
}

void RecoverControl::set_recover_paused(std::string_view job_id, bool paused)
{
    if (const Flag flag = m_paused.find(job_id))
        flag->store(paused);
}

} // namespace quillmar::tasks

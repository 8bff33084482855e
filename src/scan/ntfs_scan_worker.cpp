// The NTFS engine's worker thread.
#include "scan/ntfs_scan_worker.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "foundation/log.h"
#include "scan/scan_fault.h"
#include "scan/scan_log.h"

namespace quillmar::scan {

// Moves everything the scan needs into the thread's own closure, so a detached worker does not
// depend on the caller's variables. Exceptions from the scan are caught and logged inside the
// thread, since one that escaped a thread function would terminate the process; the receiver
// learns of them through the closed channel. A failed thread start surfaces as ScanFault in the
// caller.
NtfsScanWorker NtfsScanWorker::start(NtfsDeletedScan scan, ntfs::NtfsScanSender sender, std::string path,
    std::chrono::nanoseconds limit, bool deep, std::string_view what)
{
    auto body = [scan = std::move(scan), sender = std::move(sender), path = std::move(path), limit, deep,
                    what = std::string(what)]() mutable {
        try {
            scan(std::move(sender), std::move(path), limit, deep);
        } catch (const std::exception& error) {
            foundation::log_error(scan_log_target, "{} worker failed: {}", what, error.what());
        } catch (...) {
            foundation::log_error(scan_log_target, "{} worker failed with an unknown exception", what);
        }
    };
    try {
        return NtfsScanWorker(std::thread(std::move(body)));
    } catch (const std::system_error& error) {
        throw ScanFault(fmt::format("cannot start the {} worker: {}", what, error.what()));
    }
}

// Blocks until the scan has returned. A second call, or one after abandon, does nothing.
void NtfsScanWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// The thread runs on by itself and can no longer be joined.
void NtfsScanWorker::abandon()
{
    if (m_thread.joinable())
        m_thread.detach();
}

} // namespace quillmar::scan

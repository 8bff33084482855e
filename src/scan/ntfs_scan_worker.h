// The worker thread an NTFS engine scan runs on while a scan step waits for it: started with everything it uses,
// then either waited for or left to end on its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "ntfs/scan_messages.h"
#include "scan/scan_routes.h"

namespace quillmar::scan {

/// Owns the thread until the step decides to wait for it or to leave it; a worker neither joined nor abandoned is
/// abandoned when this ends.
class NtfsScanWorker {
public:
    /// Starts scan(sender, path, limit, deep) on a thread of its own, which owns all it uses: a step may leave it
    /// running after the step and the scan are gone. The channel ends for the step when the scan lets go of the
    /// sender, also by throwing; what it throws is logged as "{what} worker failed: ...". A thread that cannot be
    /// started throws ScanFault.
    [[nodiscard]] static NtfsScanWorker start(NtfsDeletedScan scan, ntfs::NtfsScanSender sender, std::string path,
        std::chrono::nanoseconds limit, bool deep, std::string_view what);

    NtfsScanWorker(NtfsScanWorker&&) noexcept = default;
    NtfsScanWorker& operator=(NtfsScanWorker&&) = delete;
    NtfsScanWorker(const NtfsScanWorker&) = delete;
    NtfsScanWorker& operator=(const NtfsScanWorker&) = delete;
    ~NtfsScanWorker() { abandon(); }

    /// Waits for the thread to end.
    void join();
    /// Lets the thread run on by itself.
    void abandon();

private:
    explicit NtfsScanWorker(std::thread thread)
        : m_thread(std::move(thread))
    {
    }

    std::thread m_thread;
};

} // namespace quillmar::scan

// The console audit's progress: every report printed as "  [step/total] text", long phases thinned to every
// 5000th step and their last one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "devices/scan_progress.h"

namespace quillmar::probe {

/// Prints "  [{step}/{total}] {text}" and a line end when step is a multiple of 5000 (0 included) or the last
/// step (step + 1 == total); nothing otherwise.
void print_progress_line(std::ostream& out, std::uint64_t step, std::uint64_t total, std::string_view text);

/// The scan's progress sink: counted reports go through print_progress_line with their counts, every other text
/// as step 0 of 1, which always prints.
class ProgressLines final : public devices::ScanProgressSink {
public:
    explicit ProgressLines(std::ostream& out)
        : m_out(out)
    {
    }

    void emit_scan_progress(double fraction, std::string_view message) override;
    void emit_scan_step(std::uint64_t done, std::uint64_t total, std::string_view message) override;

private:
    std::ostream& m_out;
};

} // namespace quillmar::probe

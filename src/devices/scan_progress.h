// The one way work reports progress to the task that runs it: a sink that takes a fraction and a text, the band a
// step maps its own 0..1 into, and the "MSG|" text form the page translates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::devices {

/// Receives the progress reports of one piece of work, whatever task it belongs to. The fraction is a position on
/// the task's bar, 0..1 as the sender computed it; the message is English prose or a machine form ("MSG|...").
/// The scan pipeline's sink sends each report as its task's "scan-progress" event: it clamps the fraction, never
/// sends less than it sent before and sends nothing while the task is paused or cancelled. Reporting never fails.
/// The engines call a sink only on the thread that handed it to them.
class ScanProgressSink {
public:
    virtual ~ScanProgressSink() = default;
    virtual void emit_scan_progress(double fraction, std::string_view message) = 0;
    /// A report of work that counts its steps: step done of total. Sinks that care only for the bar take it as the
    /// fraction done / total (0 when total is 0); a sink that shows the counts themselves overrides it.
    virtual void emit_scan_step(std::uint64_t done, std::uint64_t total, std::string_view message);
};

/// The part of the task's bar a step reports in: the step's own x in 0..1 lands at lo + (hi - lo) * x.
struct ProgressBand {
    double lo { 0.0 };
    double hi { 1.0 };

    [[nodiscard]] constexpr double map(double x) const { return lo + (hi - lo) * x; }

    /// The point done / total of the band, as lo + (hi - lo) * done / total; total is not 0.
    [[nodiscard]] constexpr double map_ratio(double done, double total) const { return lo + (hi - lo) * done / total; }
};

/// A step's own progress: maps each fraction (the step's 0..1) into the band and passes the report on.
class BandedProgress final : public ScanProgressSink {
public:
    BandedProgress(ProgressBand band, ScanProgressSink& target)
        : m_band(band)
        , m_target(target)
    {
    }

    void emit_scan_progress(double fraction, std::string_view message) override
    {
        m_target.emit_scan_progress(m_band.map(fraction), message);
    }

private:
    ProgressBand m_band;
    ScanProgressSink& m_target;
};

/// done / total, for work that counts its steps; 0 when total is 0.
[[nodiscard]] constexpr double progress_fraction(std::uint64_t done, std::uint64_t total)
{
    return total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
}

inline void ScanProgressSink::emit_scan_step(std::uint64_t done, std::uint64_t total, std::string_view message)
{
    emit_scan_progress(progress_fraction(done, total), message);
}

/// "MSG|" and the key, then '|' and each parameter in order, unescaped: ("buildingIndex", {"500", "1200"}) gives
/// MSG|buildingIndex|500|1200; no parameters give MSG| and the key alone.
[[nodiscard]] std::string format_msg(std::string_view key, const std::vector<std::string>& parameters = {});

} // namespace quillmar::devices

// Progress lines on the console.
#include "probe/progress_lines.h"

namespace quillmar::probe {

namespace {

constexpr std::uint64_t printed_every_steps = 5000;

bool is_printed_step(std::uint64_t step, std::uint64_t total)
{
    // Written as total - 1 rather than step + 1 so the largest step cannot wrap to 0.
    return step % printed_every_steps == 0 || (total != 0 && step == total - 1);
}

} // namespace

void print_progress_line(std::ostream& out, std::uint64_t step, std::uint64_t total, std::string_view text)
{
    if (!is_printed_step(step, total))
        return;
    out << "  [" << step << '/' << total << "] " << text << '\n';
}

void ProgressLines::emit_scan_progress(double, std::string_view message)
{
    print_progress_line(m_out, 0, 1, message);
}

void ProgressLines::emit_scan_step(std::uint64_t done, std::uint64_t total, std::string_view message)
{
    print_progress_line(m_out, done, total, message);
}

} // namespace quillmar::probe

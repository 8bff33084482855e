// fls output: listing lines with and without a base folder, the path helpers on what they yield, and body-format
// times and body lines as listed names.
#include "support/fuzz_support.h"
#include "tools/fls_parser.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view output = fuzz::input_text(data, size);
    const auto times = tools::parse_fls_body_times(output);
    for (const std::string_view base : { std::string_view {}, std::string_view { "/Docs/Inner" } }) {
        auto entries = tools::parse_fls_output(output, base);
        tools::apply_fls_body_times(entries, times);
        for (const tools::FlsEntry& entry : entries) {
            (void)tools::fls_child_path(entry, base);
            (void)tools::fls_path_depth(entry.path);
            (void)tools::fls_path_is_under(entry.path, base);
            (void)tools::find_fls_child(entries, entry.name);
        }
        tools::filter_fls_children(entries, base);
        tools::rebase_fls_entries(entries, base);
    }
    (void)tools::parse_fls_body_output(output);
    (void)tools::fls_inode_text(output);
    (void)tools::normalize_fls_path(output);
    return 0;
}

// One FILE record through every reader of its attributes: the fix-up, the names, the deleted-entry parse, the
// index root, the data runs and the attribute list. The leading input byte holds the parse options.
#include <vector>

#include "ntfs/deleted_entries.h"
#include "ntfs/file_record.h"
#include "ntfs/index_root.h"
#include "ntfs/record_names.h"
#include "support/fuzz_support.h"

using namespace quillmar;

namespace {

constexpr std::uint64_t record_number = 64;
constexpr std::uint64_t root_frn = 5;

enum Option : std::uint8_t {
    keep_orphans = 1,
    noise_mode = 2,
    use_fallback = 4,
    take_all_index_entries = 8,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    std::vector<std::uint8_t> record(input.rest.begin(), input.rest.end());
    ntfs::apply_fixup(record);

    const ntfs::FrnSet scope { root_frn, record_number };
    const ntfs::DirectoryMap directories { { root_frn, ntfs::DirectoryMapEntry { root_frn, "" } } };
    ntfs::RecordParseContext context;
    context.volume_letter = 'E';
    context.scope_path = "E:\\";
    context.scope_frn = root_frn;
    context.scope_set = &scope;
    context.directories = &directories;
    context.keep_orphans = input.has(keep_orphans);
    context.noise_mode = input.has(noise_mode);
    if (input.has(use_fallback)) {
        context.use_fallback = true;
        context.fallback_name = "fallback.txt";
        context.fallback_parent = root_frn;
    }
    (void)ntfs::parse_file_record(record, record_number, context);
    (void)ntfs::read_file_name_attrs(record);
    (void)ntfs::record_attr_summary(record, scope);
    (void)ntfs::read_index_root_names(record, record_number, input.has(take_all_index_entries), scope);
    (void)ntfs::decode_data_runs(record);
    (void)ntfs::attribute_list_refs(record);
    return 0;
}

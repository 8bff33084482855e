// A buffer of change-journal records: as the output of a journal read or an enumeration through the pass's record
// walk (scoped and thorough), and as the bytes of a journal's $J stream through the read control. The leading input
// byte holds the options.
#include <vector>

#include "ntfs/usn_journal_stream.h"
#include "ntfs/usn_pass.h"
#include "platform/random_access_reader.h"
#include "support/fuzz_support.h"

using namespace quillmar;

namespace {

constexpr std::uint64_t folder_frn = 64;
constexpr std::size_t read_buffer_bytes = 0x40000;

enum Option : std::uint8_t {
    thorough = 1,
    with_directory_map = 2,
    version_two_only = 4,
};

// The whole stream read call by call, as the pass reads it.
void read_stream(core::Bytes stream, std::uint16_t max_version)
{
    platform::MemoryReader reader(stream);
    ntfs::UsnJournalData journal;
    journal.next_usn = static_cast<std::int64_t>(stream.size());
    std::vector<std::uint8_t> output(read_buffer_bytes);
    ntfs::ReadUsnJournalData request;
    request.max_major_version = max_version;
    for (;;) {
        const auto read = ntfs::read_journal_stream(reader, journal, request, output);
        if (!read || *read < 8)
            return;
        const auto next = static_cast<std::int64_t>(core::load_le(output.data(), 8));
        if (next <= request.start_usn)
            return;
        request.start_usn = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::split_options(data, size);
    const ntfs::FrnSet scope { folder_frn, folder_frn + 2 };
    const ntfs::DirectoryMap directories { { folder_frn, { 5, "Data" } }, { folder_frn + 2, { folder_frn, "Sub" } } };
    ntfs::UsnPassContext context { "E:\\Data", folder_frn | (3ull << 48), folder_frn, &scope,
        input.has(with_directory_map) ? &directories : nullptr, input.has(thorough) };
    ntfs::UsnPassState state;
    ntfs::FrnSet pending;
    // The walk starts after the 8-byte value a control puts before the records.
    ntfs::process_usn_records(input.rest, context, state, pending);
    read_stream(input.rest, input.has(version_two_only) ? 2 : 4);
    return 0;
}

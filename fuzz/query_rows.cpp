// The strict reader of the volume, disk and system-partition query answers.
#include "devices/query_rows.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view answer = fuzz::input_text(data, size);
    (void)devices::parse_ps_rows<devices::PsVolume>(answer);
    (void)devices::parse_ps_rows<devices::PsDisk>(answer);
    (void)devices::parse_ps_rows<devices::PartInfo>(answer);
    return 0;
}

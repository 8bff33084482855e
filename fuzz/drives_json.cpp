// The reader of drives.json.
#include "platform/drives_json.h"
#include "support/fuzz_support.h"

using namespace quillmar;

// The result is dropped, so only a crash or hang counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)platform::parse_drives_json(fuzz::input_text(data, size));
    return 0;
}

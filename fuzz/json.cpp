// The strict JSON parser, and the writer on what it accepts: the written text must read back as the same value.
#include <cstdlib>

#include "core/json_parser.h"
#include "core/json_read.h"
#include "core/json_writer.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = core::parse_json(fuzz::input_text(data, size));
    if (!value)
        return 0;
    (void)core::describe_json_value(*value);
    (void)core::read_json_string_list(*value);
    (void)core::read_json_i64_list(*value);
    const std::string written = core::to_json_text(*value);
    const auto again = core::parse_json(written);
    if (!again || *again != *value)
        std::abort();
    return 0;
}

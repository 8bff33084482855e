// The partition-table reader (MBR with its extended chain, or GPT) over a virtual disk.
#include "platform/partition_table.h"
#include "support/fuzz_support.h"
#include "support/virtual_disk.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto disk = fuzz::VirtualDisk::from_input(fuzz::input_bytes(data, size));
    (void)platform::read_partition_table(disk);
    return 0;
}

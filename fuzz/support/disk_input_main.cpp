// fuzz_disk_input <image> <output>: writes the virtual-disk input form of a disk image (its size and its non-zero
// sectors), the seed of a volume-scan target's corpus.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/virtual_disk.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_disk_input <image> <output>\n");
        return 2;
    }
    std::ifstream image(argv[1], std::ios::binary);
    if (!image) {
        std::fprintf(stderr, "fuzz_disk_input: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    if (bytes.size() >= quillmar::fuzz::max_virtual_sectors * quillmar::fuzz::virtual_sector_bytes) {
        std::fprintf(stderr, "fuzz_disk_input: %s is larger than a virtual disk\n", argv[1]);
        return 1;
    }
    const auto input = quillmar::fuzz::virtual_disk_input(bytes);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    return out ? 0 : 1;
}

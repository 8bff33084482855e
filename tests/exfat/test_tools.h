// Small helpers of the exFAT suites: a built image held in memory, and the reference tools' output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exfat/volume.h"
#include "platform/random_access_reader.h"
#include "support/exfat_image_builder.h"

namespace quillmar::exfat::test_tools {

/// A builder's image as it stands now, in memory, with its geometry read: what the engine's calls take.
struct BuiltExfatVolume {
    explicit BuiltExfatVolume(quillmar::testing::ExfatImageBuilder& builder)
        : bytes(builder.image())
        , reader(bytes)
        , geometry(read_exfat_geometry(reader).value())
    {
    }
    std::vector<std::uint8_t> bytes;
    platform::MemoryReader reader;
    ExfatGeometry geometry;
};

/// The "label: number" lines of the format checker's dump, by label.
std::map<std::string, std::uint64_t> dump_fields(const std::string& dump);

} // namespace quillmar::exfat::test_tools

// What the fuzz targets share: the input as bytes or text, and sinks that take an engine's output and drop it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/byte_reader.h"
#include "devices/scan_progress.h"
#include "platform/output_file.h"

namespace quillmar::fuzz {

[[nodiscard]] inline core::Bytes input_bytes(const std::uint8_t* data, std::size_t size)
{
    return core::Bytes(data, size);
}

[[nodiscard]] inline std::string_view input_text(const std::uint8_t* data, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

/// Splits a leading byte of option bits off the input (0 and an empty rest when the input is empty).
struct OptionsAndRest {
    std::uint8_t options { 0 };
    core::Bytes rest;

    [[nodiscard]] bool has(std::uint8_t bit) const { return (options & bit) != 0; }
};

[[nodiscard]] inline OptionsAndRest split_options(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    return OptionsAndRest { data[0], core::Bytes(data + 1, size - 1) };
}

class NullProgress final : public devices::ScanProgressSink {
public:
    void emit_scan_progress(double, std::string_view) override { }
};

/// Counts what an export writes and keeps none of it.
class CountingSink final : public platform::ByteSink {
public:
    [[nodiscard]] core::Result<void> write_all(core::Bytes bytes) override
    {
        written += bytes.size();
        return {};
    }
    std::uint64_t written { 0 };
};

} // namespace quillmar::fuzz

// Small volume and disk images made with the real mkfs tools inside a test's temporary folder, and the drives.json
// that registers them.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace quillmar::testing {

enum class ImageFs { Fat12, Fat16, Fat32, Exfat, Ntfs };

inline void run_tool(const std::string& program, std::vector<std::string> arguments)
{
    platform::ChildCommand command;
    command.program = program;
    command.arguments = std::move(arguments);
    command.standard_error = platform::ChildOutput::Capture;
    auto run = platform::run_captured(command, platform::ChildClock::now() + std::chrono::seconds(60));
    if (!run || !run->exit.succeeded())
        throw std::runtime_error(program + " failed: " + (run ? run->standard_error : run.error().message));
}

inline void set_file_size(const std::string& path, std::uint64_t bytes)
{
    run_tool("truncate", { "-s", std::to_string(bytes), path });
}

/// A fresh volume image of the given file system at path; sizes in MiB (FAT32 needs at least 33).
inline std::string make_volume_image(const std::string& path, ImageFs fs, std::uint32_t size_mib)
{
    const std::string kib = std::to_string(std::uint64_t { size_mib } * 1024);
    switch (fs) {
    case ImageFs::Fat12:
        run_tool("mkfs.fat", { "-C", "-F", "12", path, kib });
        break;
    case ImageFs::Fat16:
        run_tool("mkfs.fat", { "-C", "-F", "16", path, kib });
        break;
    case ImageFs::Fat32:
        run_tool("mkfs.fat", { "-C", "-F", "32", path, kib });
        break;
    case ImageFs::Exfat:
        set_file_size(path, std::uint64_t { size_mib } << 20);
        run_tool("mkfs.exfat", { path });
        break;
    case ImageFs::Ntfs:
        set_file_size(path, std::uint64_t { size_mib } << 20);
        run_tool("mkntfs", { "-F", "-q", "-Q", path });
        break;
    }
    return path;
}

/// A whole-disk image with an MBR whose primary partitions hold the given volume images, in order, each starting
/// on a 1 MiB boundary; partition types 0x0C (FAT), 0x07 (NTFS, exFAT). Returns each partition's start in bytes.
inline std::vector<std::uint64_t> make_disk_image(
    const std::string& path, const std::vector<std::string>& volumes, const std::vector<std::uint8_t>& types)
{
    std::vector<std::uint8_t> mbr(512, 0);
    std::vector<std::uint64_t> starts;
    std::uint64_t next = 1 << 20;
    {
        std::ofstream disk(path, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            std::ifstream volume(volumes[i], std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(volume)), std::istreambuf_iterator<char>());
            disk.seekp(static_cast<std::streamoff>(next));
            disk.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            const std::uint64_t sectors = (bytes.size() + 511) / 512;
            const std::size_t base = 446 + 16 * i;
            mbr[base + 4] = types[i];
            for (int b = 0; b < 4; ++b) {
                mbr[base + 8 + b] = static_cast<std::uint8_t>((next / 512) >> (8 * b));
                mbr[base + 12 + b] = static_cast<std::uint8_t>(sectors >> (8 * b));
            }
            starts.push_back(next);
            next += ((bytes.size() + (1 << 20) - 1) >> 20) << 20;
        }
        mbr[510] = 0x55;
        mbr[511] = 0xaa;
        disk.seekp(0);
        disk.write(reinterpret_cast<const char*>(mbr.data()), 512);
    }
    set_file_size(path, next);
    return starts;
}

} // namespace quillmar::testing

// The FAT deleted-file scan against fls -r -d on one FAT32 image of 100,000 files in 2,000 folders, a third of
// them deleted. The image is made once by mkfs.fat and then filled by writing directory entries and FAT entries
// straight into it (100,000 mtools calls would take far longer than the measurements).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fat/fat_scan.h"
#include "support/recording_progress.h"
#include "support/timing.h"

namespace {

using quillmar::bench::best_seconds;

constexpr std::uint32_t folder_count = 2000;
constexpr std::uint32_t files_per_folder = 50;
constexpr std::uint32_t end_of_chain = 0x0FFFFFFF;

struct Image {
    std::string path;
    std::size_t deleted_files { 0 };
};

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16)
        | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

void put16(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* p, std::uint32_t value)
{
    put16(p, value);
    put16(p + 2, value >> 16);
}

std::uint8_t short_name_checksum(const std::array<std::uint8_t, 11>& name)
{
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : name)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + byte);
    return sum;
}

// Appends the long-name parts (last part first, as on disk) and the short entry of one name.
void append_entry(std::vector<std::uint8_t>& dir, const std::string& long_name, const std::string& short11,
    std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size, bool deleted)
{
    std::array<std::uint8_t, 11> name {};
    std::copy_n(short11.begin(), 11, name.begin());
    const std::uint8_t checksum = short_name_checksum(name);
    static constexpr std::array<std::size_t, 13> offsets { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    const std::size_t parts = (long_name.size() + 12) / 13;
    for (std::size_t part = parts; part-- > 0;) {
        std::array<std::uint8_t, 32> entry {};
        entry[0] = static_cast<std::uint8_t>((part + 1) | (part + 1 == parts ? 0x40 : 0));
        if (deleted)
            entry[0] = 0xE5;
        entry[11] = 0x0F;
        entry[13] = checksum;
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t at = part * 13 + i;
            std::uint32_t unit = 0xFFFF;
            if (at < long_name.size())
                unit = static_cast<std::uint8_t>(long_name[at]);
            else if (at == long_name.size())
                unit = 0;
            put16(entry.data() + offsets[i], unit);
        }
        dir.insert(dir.end(), entry.begin(), entry.end());
    }
    std::array<std::uint8_t, 32> entry {};
    std::copy(name.begin(), name.end(), entry.begin());
    if (deleted)
        entry[0] = 0xE5;
    entry[11] = attributes;
    put16(entry.data() + 20, cluster >> 16);
    put16(entry.data() + 26, cluster & 0xFFFF);
    put32(entry.data() + 28, size);
    dir.insert(dir.end(), entry.begin(), entry.end());
}

Image build_image(const std::string& folder)
{
    Image image { folder + "/fat32-100k.img" };
    const std::string command = fmt::format(
        "rm -f {0} && truncate -s 600M {0} && mkfs.fat -F 32 -s 8 -i 12345678 {0} >/dev/null", image.path);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot run: %s\n", command.c_str());
        std::exit(1);
    }
    std::fstream file(image.path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<std::uint8_t> boot(512);
    file.read(reinterpret_cast<char*>(boot.data()), 512);
    const std::uint32_t bytes_per_sector = boot[11] | (boot[12] << 8);
    const std::uint32_t cluster_size = bytes_per_sector * boot[13];
    const std::uint32_t reserved = boot[14] | (boot[15] << 8);
    const std::uint32_t fat_count = boot[16];
    const std::uint32_t fat_sectors = le32(boot, 36);
    const std::uint32_t root_cluster = le32(boot, 44);
    const std::uint64_t fat_offset = std::uint64_t { reserved } * bytes_per_sector;
    const std::uint64_t data_offset = fat_offset + std::uint64_t { fat_count } * fat_sectors * bytes_per_sector;

    std::vector<std::uint8_t> fat(std::size_t { fat_sectors } * bytes_per_sector);
    file.seekg(static_cast<std::streamoff>(fat_offset));
    file.read(reinterpret_cast<char*>(fat.data()), static_cast<std::streamsize>(fat.size()));
    std::uint32_t next_free = root_cluster + 1;
    auto allocate = [&] { return next_free++; };
    auto write_dir = [&](std::uint32_t first, std::vector<std::uint8_t> bytes) {
        const std::size_t clusters = std::max<std::size_t>(1, (bytes.size() + cluster_size - 1) / cluster_size);
        bytes.resize(clusters * cluster_size, 0);
        std::uint32_t cluster = first;
        for (std::size_t i = 0; i < clusters; ++i) {
            const std::uint32_t next = i + 1 < clusters ? allocate() : end_of_chain;
            put32(fat.data() + std::size_t { cluster } * 4, next);
            file.seekp(static_cast<std::streamoff>(data_offset + std::uint64_t { cluster - 2 } * cluster_size));
            file.write(reinterpret_cast<const char*>(bytes.data() + i * cluster_size), cluster_size);
            cluster = next;
        }
    };

    std::vector<std::uint8_t> root;
    std::uint32_t file_number = 0;
    for (std::uint32_t d = 0; d < folder_count; ++d) {
        const std::uint32_t folder_cluster = allocate();
        append_entry(
            root, fmt::format("Folder {:04}", d), fmt::format("FOLD{:04}   ", d), 0x10, folder_cluster, 0, false);
        std::vector<std::uint8_t> dir;
        append_entry(dir, "", ".          ", 0x10, folder_cluster, 0, false);
        append_entry(dir, "", "..         ", 0x10, 0, 0, false);
        for (std::uint32_t f = 0; f < files_per_folder; ++f, ++file_number) {
            const bool deleted = file_number % 3 == 0;
            const std::uint32_t cluster = allocate();
            // A deleted file's chain is cleared; a live one holds its single cluster.
            put32(fat.data() + std::size_t { cluster } * 4, deleted ? 0 : end_of_chain);
            append_entry(dir, fmt::format("Document {:06}.txt", file_number), fmt::format("DOC{:05}TXT", f), 0x20,
                cluster, 1000 + f, deleted);
            image.deleted_files += deleted ? 1 : 0;
        }
        write_dir(folder_cluster, std::move(dir));
    }
    write_dir(root_cluster, std::move(root));
    for (std::uint32_t copy = 0; copy < fat_count; ++copy) {
        file.seekp(static_cast<std::streamoff>(fat_offset + std::uint64_t { copy } * fat.size()));
        file.write(reinterpret_cast<const char*>(fat.data()), static_cast<std::streamsize>(fat.size()));
    }
    return image;
}

std::size_t scan_once(const Image& image, bool orphan_scan)
{
    quillmar::fat::FatScanOptions options;
    options.orphan_scan = orphan_scan;
    options.time_limit = std::chrono::seconds(600);
    quillmar::testing::NullProgress progress;
    const auto items = quillmar::fat::scan_fat_image(image.path, 'E', options, { 0.0, 1.0 }, progress);
    if (!items) {
        std::fprintf(stderr, "scan failed: %s\n", items.error().message.c_str());
        std::exit(1);
    }
    return items->size();
}

std::size_t fls_once(const Image& image)
{
    FILE* pipe = ::popen(fmt::format("fls -r -d '{}'", image.path).c_str(), "r");
    std::size_t lines = 0;
    std::array<char, 65536> buffer {};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        lines += static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + got, '\n'));
    ::pclose(pipe);
    return lines;
}

const Image* g_image = nullptr;

void BM_ScanFatDeleted(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state)
        found = scan_once(*g_image, state.range(0) != 0);
    state.counters["items"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanFatDeleted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FlsRecursiveDeleted(benchmark::State& state)
{
    std::size_t lines = 0;
    for (auto _ : state)
        lines = fls_once(*g_image);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FlsRecursiveDeleted)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    char folder_template[] = "/tmp/quillmar-fat-bench-XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    if (folder == nullptr)
        return 1;
    const auto build_start = std::chrono::steady_clock::now();
    const Image image = build_image(folder);
    g_image = &image;
    std::printf("image: %u folders, %u files, %zu deleted; built in %.2f s\n", folder_count,
        folder_count * files_per_folder, image.deleted_files,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - build_start).count());

    fls_once(image); // warm the page cache for both sides
    std::size_t found = 0;
    std::size_t fls_lines = 0;
    const double scan = best_seconds(5, [&] { found = scan_once(image, false); });
    const double fls = best_seconds(3, [&] { fls_lines = fls_once(image); });
    std::printf("FAT scan (the scan_fat_deleted procedure, on the image): %.1f ms, %zu items; fls -r -d: %.1f ms, "
                "%zu lines; fls / scan = %.1fx\n",
        scan * 1000, found, fls * 1000, fls_lines, fls / scan);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(fmt::format("rm -rf '{}'", folder).c_str());
    return 0;
}

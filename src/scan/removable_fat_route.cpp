// The removable FAT route.
#include "scan/removable_fat_route.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "devices/physical_source.h"
#include "devices/volume_image.h"
#include "index/path_forms.h"
#include "platform/process_info.h"
#include "scan/fat_deleted_steps.h"
#include "scan/nameless_import.h"
#include "scan/phase_plan.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan/task_progress.h"

namespace quillmar::scan {

namespace {

using foundation::AppResult;

// Recovers deleted files from a removable FAT volume in stages, each later one run only when the
// earlier ones found too little. A sector image is made first, and whether its file exists decides
// if the stages read the image or the live volume. Directory entries come next, and their count
// decides on the fls supplement. The sum of both then decides on carving, whose results are
// imported as nameless files. Progress moves through the bands of the plan chosen by depth, and an
// error from the entry, fls or carving stage ends the route.
constexpr std::uint64_t fewest_entries_without_fls = 200;
constexpr std::uint64_t fewest_items_without_carving = 50;

bool image_is_available(const std::string& path)
{
    // The error_code overload does not throw; a path that is missing or cannot be examined counts
    // as no image.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Carries one run of the route. Context, task id, source and volume are held by reference and must
// outlive the object; only the plan and the image path are its own.
class RemovableFatRoute {
public:
    RemovableFatRoute(ScanContext& context, const std::string& task_id, const std::string& source,
        const devices::VolumeSource& volume, bool deep, std::string image_path)
        : m_context(context)
        , m_task_id(task_id)
        , m_source(source)
        , m_volume(volume)
        , m_plan(deep ? plan_removable_fat_deep() : plan_removable_fat_quick())
        , m_image_path(std::move(image_path))
    {
    }

    AppResult<void> run()
    {
        const devices::ProgressBand prepare = m_plan.band_of(ScanPhase::Prepare);
        send(prepare.lo,
            phase(ScanPhase::Prepare,
                "USB FAT32 \u2014 Read-only backup \u2192 directory scan \u2192 deep content search (no write to "
                "original disk)"));
        // Lack of elevation brings only a tip; the route goes on.
        if (!platform::process_is_elevated())
            send(prepare.lo + 0.01, devices::format_msg("tipAdminUsb"));
        make_image();
        // The file on disk is asked, not the result of make_image, because an image from an
        // earlier run is usable even if this imaging failed.
        const bool imaged = image_is_available(m_image_path);

        const devices::ProgressBand mft = m_plan.band_of(ScanPhase::Mft);
        send(mft.lo, phase(ScanPhase::Mft, devices::format_msg("fat32Step2")));
        FatEntryScan entries;
        entries.letter = m_volume.letter;
        entries.orphan_chains = true;
        // The tail of the band is kept for what follows: fls works from hi - 0.06 to hi - 0.02,
        // and the summary text is sent at hi - 0.01.
        entries.band = { mft.lo, mft.hi - 0.08 };
        entries.under_lost_files = true;
        entries.image_path = imaged ? std::optional<std::string>(m_image_path) : std::nullopt;
        entries.time_limit = m_plan.mft_time_limit;
        const FatEngineIndexed engine = TRY(index_fat_deleted_from_mirror(m_context, m_task_id, entries));
        const std::uint64_t found = engine.added;

        std::uint64_t supplemented = 0;
        // 200 entries skip fls, 199 still run it.
        if (found >= fewest_entries_without_fls) {
            send(mft.hi - 0.04, fmt::format("FAT native found {} items; skipping TSK fls", found), Persist::No);
        } else {
            const std::string device
                = imaged ? m_image_path : devices::volume_device_path(std::string(1, m_volume.letter));
            // The addresses of the entries already indexed go along, so the supplement can be told
            // apart from what the engine found.
            supplemented = TRY(index_fat_with_fls(m_context, m_task_id, device, m_volume.letter,
                { mft.hi - 0.06, mft.hi - 0.02 }, true, engine.entry_addresses));
        }
        const std::uint64_t total = found + supplemented;
        if (total > 0)
            send(mft.hi - 0.01,
                fmt::format("FAT layer indexed {} items (directory entries {}, TSK {}) \u2192 /Lost Files/...", total,
                    found, supplemented));
        else
            send(mft.hi - 0.01, "FAT layer found no deleted items; deep mode will attempt signature carving");

        const devices::ProgressBand carve = m_plan.band_of(ScanPhase::Carve);
        // Both counts matter here: 30 entries plus 25 from fls make 55 and skip carving, while 30
        // plus 10 make 40 and start it.
        if (total >= fewest_items_without_carving)
            send(carve.hi - 0.02, fmt::format("Metadata recovery found {} items; skipping signature carve", total),
                Persist::No);
        else
            TRY_VOID(carve_and_import(image_is_available(m_image_path)));
        send(carve.hi, "USB scan completed");
        return {};
    }

private:
    void send(double fraction, const std::string& text, Persist persist = Persist::Yes)
    {
        emit_scan_progress(m_context, m_task_id, fraction, text, persist);
    }

    std::string phase(ScanPhase which, std::string_view detail) const
    {
        return format_phase_message(which, m_volume.root, detail);
    }

    // A failed imaging is told; the route then reads the live volume, or an image an earlier run left.
    void make_image()
    {
        const devices::ProgressBand mirror = m_plan.band_of(ScanPhase::Mirror);
        send(mirror.lo, phase(ScanPhase::Mirror, "Step 1: Read-only sector image (commercial forensics process)"));
        std::error_code error;
        // The error code keeps a failure from throwing and is not read; whether imaging worked is
        // judged from the result of make_volume_image alone.
        std::filesystem::create_directories(std::filesystem::path(m_image_path).parent_path(), error);
        TaskProgress progress(m_context, m_task_id);
        const auto made = devices::make_volume_image(m_volume.letter, m_image_path, { mirror, &progress });
        if (made)
            send(mirror.hi - 0.01, fmt::format("Image saved: {}", m_image_path));
        else
            send(mirror.hi,
                fmt::format("Image failed ({}), will read-only scan original volume (not recommended)...",
                    made.error().message));
    }

    AppResult<void> carve_and_import(bool imaged)
    {
        const devices::ProgressBand carve = m_plan.band_of(ScanPhase::Carve);
        send(carve.lo, phase(ScanPhase::Carve, "Step 3: Signature carving \u2192 /Lost Files/Nameless Files/"));
        // Without the route the scan fails here, but only when carving is needed; a volume with
        // enough metadata finds never reaches this check.
        if (!m_context.routes.deep_content_search)
            return core::failure(route_unavailable("deep content search"));
        CarveRequest request;
        // The image is carved as a plain file; otherwise the device is resolved from the task's
        // source text.
        request.source
            = imaged ? devices::PhysicalSource { m_image_path, std::nullopt } : devices::resolve_scan_device(m_source);
        request.output_name = std::string(removable_carve_output_name);
        // The copy holds the FAT volume as it is, so its free space is the volume's.
        request.space = tools::CarveSpace::Free;
        request.band = { carve.lo, carve.hi - 0.06 };
        request.time_limit = m_plan.carve_time_limit;
        // The carving is asked not to import, because the import below places the files under its
        // own tree paths.
        request.import_results = false;
        TRY_VOID(m_context.routes.deep_content_search(m_context, m_task_id, request));

        const char drive = core::ascii_upper(m_volume.letter);
        NamelessImport import;
        import.output_name = std::string(removable_carve_output_name);
        import.tree_path = [drive](const std::string& relative) {
            // The carved file's relative path is put behind the drive letter first: drive E and
            // "a.jpg" give "E:\a.jpg", which is then turned into its place among the nameless
            // files.
            return index::nameless_files_path(fmt::format("{}:\\{}", drive, relative), true);
    };
    // Import takes the last tenth of the band. For a band of 0.50 to 1.00, carving ends at 0.94
    // and import starts at 0.95.
    const double lo = carve.lo + 0.9 * (carve.hi - carve.lo);
    import.band = { lo, carve.hi };
    const NamelessImportCounts counts = TRY(import_nameless_files(m_context, m_task_id, import));
    // The test is on files collected, not imported, so carved files of which none was imported are
    // reported as a completed import of 0.
    if (counts.collected == 0)
        send(carve.hi, "Signature carving found no new files (configure PhotoRec in settings)");
    else
        send(carve.hi, fmt::format("Nameless files import completed ({} files)", counts.imported));
    return {};
}

ScanContext& m_context;
const std::string& m_task_id;
const std::string& m_source;
const devices::VolumeSource& m_volume;
ScanPhasePlan m_plan;
std::string m_image_path;
}; // namespace

} // namespace quillmar::scan

AppResult<std::string> removable_volume_image_path(std::string_view task_id)
{
    // A task id for which no work folder can be given ends here, before anything is read from the
    // drive.
    const std::filesystem::path folder = TRY(task_work_folder(task_id));
    return (folder / "volume_mirror" / "volume.img").string();
}

AppResult<void> scan_removable_fat(ScanContext& context, const std::string& task_id, const std::string& source,
    const devices::VolumeSource& volume, bool deep)
{
    std::string image_path = TRY(removable_volume_image_path(task_id));
    return RemovableFatRoute(context, task_id, source, volume, deep, std::move(image_path)).run();
}

} // namespace quillmar::scan

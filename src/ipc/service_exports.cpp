// The four export requests and their common steps.
#include "ipc/service_exports.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "ipc/pipe_client.h"
#include "ipc/service_control.h"
#include "ipc/service_status.h"
#include "platform/file_system.h"
#include "platform/os_error_number.h"

namespace quillmar::ipc {

using namespace std::chrono_literals;

// Asks the service to write one file to a destination path and judges the outcome by the reply and
// by the size of that file. The public export functions build a request and hand it to
// send_export_request, which finds the kind word and destination and passes them to
// export_through_service. There the order is fixed: service running, parent folder present,
// request answered, status cache cleared, file checked; the first failure ends the run. A failed
// request goes through export_request_error, which keeps a lack of room apart from other failures.
static constexpr std::chrono::milliseconds export_timeout = 180s;

core::Result<void> export_no_data_error(const std::string& dest, std::string_view kind_word)
{
    // With an error_code, file_size reports a missing dest through error instead of throwing, so a
    // missing file and one of 0 bytes both end in the Io failure below; 1 byte is enough to pass.
    std::error_code error;
    const auto size = std::filesystem::file_size(dest, error);
    if (!error && size > 0)
        return {};
    return core::fail(core::ErrorCode::Io, fmt::format("{} produced no data (record may be overwritten)", kind_word));
}

static std::string drive_letter_text(char letter)
{
    // 'd' becomes 100 - 97 + 65 = 68, which is 'D'. The arithmetic is done in int, hence the cast
    // back to char.
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    return std::string(1, letter);
}

// The OS error number at the end of a message, where the service writes a failed OS call as "{system text} (os error
// {number})"; none for a message that does not end so.
static std::optional<int> trailing_os_error_number(std::string_view message)
{
    constexpr std::string_view opening = " (os error ";
    if (!message.ends_with(')'))
        return std::nullopt;
    message.remove_suffix(1);
    // The last opening counts: in "a (os error 5): b (os error 28)" the digits that follow are
    // "28".
    const std::size_t start = message.rfind(opening);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = message.substr(start + opening.size());
    // Parsing into unsigned makes from_chars refuse a minus sign, and the INT_MAX test keeps the
    // later cast to int in range. "28" is accepted; an empty text, "-5" and "28x" are refused.
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size() || number > INT_MAX)
        return std::nullopt;
    return static_cast<int>(number);
}

core::Error export_request_error(const IpcClientError& error)
{
    // Only the text of a Service error is searched; an error of another kind may end in the same
    // words without the service having written them.
    const auto number
        = error.kind == IpcClientError::Kind::Service ? trailing_os_error_number(error.text) : std::nullopt;
    if (number) {
        // The system's text alone is the reason the user is told; the rest of the reply names the service's own
        // steps and files.
        core::Error reported = platform::os_error_of_number(*number);
        // A number that maps to any other code falls through to the Io error below, so the caller
        // then gets the whole display text and not just the system's words.
        if (reported.code == core::ErrorCode::NoSpace)
            return reported;
    }
    return core::Error { core::ErrorCode::Io, error.display() };
}

static core::Result<void> export_through_service(
    const IpcRequest& request, const std::string& dest, std::string_view kind_word)
{
    // Comes before the folder step, so an unavailable service leaves no new folders behind.
    const ServiceAvailability availability = ensure_service_running();
    if (!availability.available)
        return core::fail(core::ErrorCode::AccessDenied, availability.message);
    // A bare file name such as "out.bin" has an empty parent path, and there is no folder to
    // create for it.
    const std::filesystem::path parent = std::filesystem::path(dest).parent_path();
    if (!parent.empty())
        TRY_VOID(platform::create_folders(parent));
    if (auto reply = pipe_request(request, export_timeout); !reply)
        return core::fail(export_request_error(reply.error()));
    // Reached only after a successful reply, and before the file check, so the cached status is
    // dropped even when dest turns out to be empty.
    clear_service_status_cache();
    return export_no_data_error(dest, kind_word);
}

ExportNtfsFrnRequest ntfs_export_request(char letter, std::uint64_t frn, const std::string& dest)
{
    return ExportNtfsFrnRequest { drive_letter_text(letter), frn, dest };
}

ExportFat32Request fat32_export_request(
    char letter, std::uint32_t cluster, std::uint64_t size_bytes, const std::string& dest)
{
    return ExportFat32Request { drive_letter_text(letter), cluster, size_bytes, dest };
}

ExportExfatRequest exfat_export_request(char letter, std::uint32_t cluster, std::uint32_t offset_in_cluster_bytes,
    std::uint64_t size_bytes, bool no_fat_chain, std::optional<std::string> filename, const std::string& dest)
{
    // The values go in by position and must follow the order of the request's fields; cluster and
    // offset_in_cluster_bytes share a type, so swapping them would still compile.
    return ExportExfatRequest { drive_letter_text(letter), cluster, offset_in_cluster_bytes, size_bytes, no_fat_chain,
        std::move(filename), dest };
}

std::optional<std::string_view> export_kind_word(const IpcRequest& request)
{
    // The lambda is instantiated for each alternative of the variant. A request type added later
    // lands in the last branch and counts as no export until it gets a branch here.
    return std::visit(
        [](const auto& message) -> std::optional<std::string_view> {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, ExportNtfsFrnRequest>)
                return "service NTFS export";
            else if constexpr (std::is_same_v<Message, ExportFat32Request>)
                return "service FAT32 export";
            else if constexpr (std::is_same_v<Message, ExportExfatRequest>)
                return "service exFAT export";
            else if constexpr (std::is_same_v<Message, IcatToFileRequest>)
                return "service icat";
            else
                return std::nullopt;
        },
        request);
}

core::Result<void> send_export_request(const IpcRequest& request)
{
    // The kind word doubles as the test for an export, so any other request is refused before the
    // service is looked for.
    const auto kind_word = export_kind_word(request);
    if (!kind_word)
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("\"{}\" is not an export request", request_op(request)));
    // The requires test lets the lambda compile for alternatives without a dest member. An export
    // type whose path member had another name would compile too, and pass on an empty dest.
    const std::string dest = std::visit(
        [](const auto& message) -> std::string {
            if constexpr (requires { message.dest; })
                return message.dest;
            else
                return {};
        },
        request);
    return export_through_service(request, dest, *kind_word);
}

core::Result<void> export_ntfs_via_service(char letter, std::uint64_t frn, const std::string& dest)
{
    return send_export_request(ntfs_export_request(letter, frn, dest));
}

core::Result<void> export_fat32_via_service(
    char letter, std::uint32_t cluster, std::uint64_t size_bytes, const std::string& dest)
{
    return send_export_request(fat32_export_request(letter, cluster, size_bytes, dest));
}

core::Result<void> export_exfat_via_service(char letter, std::uint32_t cluster, std::uint32_t offset_in_cluster_bytes,
    std::uint64_t size_bytes, bool no_fat_chain, std::optional<std::string> filename, const std::string& dest)
{
    return send_export_request(exfat_export_request(
        letter, cluster, offset_in_cluster_bytes, size_bytes, no_fat_chain, std::move(filename), dest));
}

core::Result<void> icat_via_service(const std::string& fs, const std::string& device, const std::string& inode,
    SectorOffset offset, const std::string& dest, bool recover, std::uint64_t max_bytes)
{
    // Also filled by position: fs, device and inode are all strings, so the compiler would not
    // notice a mix-up.
    return send_export_request(IcatToFileRequest { fs, device, inode, offset, dest, recover, max_bytes });
}

} // namespace quillmar::ipc

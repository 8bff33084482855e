// Running icat for a client.
#include "service/icat_request.h"

#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "service/export_destination.h"
#include "service/icat_location.h"
#include "service/table_devices.h"
#include "tools/tool_arguments.h"
#include "tools/tool_runner.h"

namespace quillmar::service {

namespace {

// Runs icat on a device from the drive table and stores what it prints for the client. run_icat
// checks each field of the request, builds the argument list from the checked values and picks one
// of two ways to run: a capped run collects the output in memory before writing it, while a whole
// run writes as icat prints. Both end in the sink's commit(), and failures pass through the refuse
// overloads into one kind of error reply.
ServiceReply refuse(std::string_view message)
{
    return error_reply(ipc::error_code_icat, message);
}

ServiceReply refuse(const foundation::AppError& error)
{
    return refuse(foundation::fmt_app_error(error));
}

// A capped run keeps what icat printed up to the cap, then stores it.
ServiceReply run_capped(const tools::ExternalTool& icat, const std::vector<std::string>& arguments,
    std::uint64_t max_bytes, ClientFileSink& sink)
{
    const auto output = tools::run_tool_capped(icat, arguments, max_bytes, icat_capped_limit);
    if (!output)
        return refuse(output.error());
    // Tested before the sink is touched, so the client reads that icat printed nothing instead of
    // commit()'s text about an empty file.
    if (output->empty())
        return refuse("icat returned empty output");
    const core::Bytes bytes(reinterpret_cast<const std::uint8_t*>(output->data()), output->size());
    if (auto written = sink.write_all(bytes); !written)
        return refuse(written.error().message);
    if (auto committed = sink.commit(); !committed)
        return refuse(committed.error());
    return done_reply();
}

// A whole run streams into the destination, which is made only when icat prints its first bytes.
ServiceReply run_whole(const tools::ExternalTool& icat, const std::vector<std::string>& arguments, ClientFileSink& sink)
{
    const auto output = tools::run_tool_checked_into(icat, arguments, icat_whole_limit, sink);
    // Asked before the tool's own result: when the destination could not be opened, its reason is
    // the useful one, not what the run reports after its output was turned away.
    if (sink.open_error())
        return refuse(*sink.open_error());
    if (!output)
        return refuse(output.error());
    // A run can succeed and print nothing; without this test commit() would refuse with its own
    // wording.
    if (sink.bytes_written() == 0)
        return refuse("icat returned empty output");
    if (auto committed = sink.commit(); !committed)
        return refuse(committed.error());
    return done_reply();
}

} // namespace

// Checks run before folders are made, so a request with a bad field leaves no folders behind. The
// one table is used for the device, the destination and the source test alike.
ServiceReply run_icat(const ipc::IcatToFileRequest& request, const ClientPeer& peer)
{
    const auto fs = normalize_icat_fs(request.fs);
    if (!fs)
        return refuse(fs.error());
    const auto table = platform::current_drive_table();
    const auto device = resolve_table_device(request.device, *table);
    if (!device)
        return refuse(device.error());
    if (auto inode = check_inode(request.inode); !inode)
        return refuse(inode.error());
    const auto destination = checked_destination(request.dest, *table);
    if (!destination)
        return refuse(destination.error());
    if (auto clear = check_not_on_source(*destination, *device, *table); !clear)
        return refuse(clear.error());
    if (auto folders = create_destination_folders(peer, *destination); !folders)
        return refuse(folders.error());
    const auto icat = find_service_icat();
    if (!icat)
        return refuse(icat.error());
    // The device reaches icat as its image or block device from the table, never as the client's text.
    const auto source = tools::resolve_tool_source(device->device_text);
    if (!source)
        return refuse(source.error());

    // For fs " NTFS ", recover set and inode "128-1-3" the list is -f ntfs -r, then the source
    // arguments, then 128-1-3. The normalised name is used, not the request's text.
    std::vector<std::string> arguments { "-f", *fs };
    if (request.recover)
        arguments.emplace_back("-r");
    tools::append_source_arguments(arguments, *source, request.offset);
    // Goes last, after the source. check_inode lets it start only with a digit, so icat cannot
    // take it for an option.
    arguments.push_back(request.inode);

    ClientFileSink sink(peer, *destination);
    // A max_bytes of 0 means no cap.
    if (request.max_bytes > 0)
        return run_capped(*icat, arguments, request.max_bytes, sink);
    return run_whole(*icat, arguments, sink);
}

} // namespace quillmar::service

// One service frame: the length header, then the body read as a request and as a reply. What reads back must
// write out and read back the same.
#include <cstdlib>

#include "ipc/frame.h"
#include "ipc/messages.h"
#include "ipc/request_decoding.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const core::Bytes frame = fuzz::input_bytes(data, size);
    if (frame.size() < ipc::frame_header_bytes)
        return 0;
    const auto length = ipc::decode_frame_length(frame.first(ipc::frame_header_bytes));
    if (!length)
        return 0;
    const core::Bytes rest = frame.subspan(ipc::frame_header_bytes);
    const std::string_view body = fuzz::input_text(rest.data(), std::min<std::size_t>(*length, rest.size()));

    if (const auto request = ipc::deserialize_ipc_request(body)) {
        (void)ipc::request_op(*request);
        const auto again = ipc::deserialize_ipc_request(ipc::serialize_ipc_request(*request));
        if (!again || !(*again == *request))
            std::abort();
    }
    if (const auto response = ipc::deserialize_ipc_response(body)) {
        const auto again = ipc::deserialize_ipc_response(ipc::serialize_ipc_response(*response));
        if (!again || !(*again == *response))
            std::abort();
    }
    return 0;
}

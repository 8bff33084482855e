/*
 * Turns a request head into a decision, and a refusal into the bytes to send. The checks run from
 * parsing through the guard to the declared body length, and the first that fails picks the
 * status, so a peer the guard rejects gets 403 whatever its body headers say. HeadTooLarge never
 * comes from refusal_of_head, which needs a whole head.
 */
#include "app/bridge/bridge_admission.h"

#include <algorithm>
#include <array>

#include "app/bridge/request_head.h"

namespace quillmar::app {

namespace {

// The methods whose body the HTTP library reads; without a declared length it reads until the connection ends,
// and a chunked body it reads whole whatever its size.
constexpr std::array<std::string_view, 5> body_methods { "POST", "PUT", "PATCH", "DELETE", "PRI" };

bool carries_body(const RequestHead& head)
{
    return std::ranges::find(body_methods, head.method) != body_methods.end();
}

std::string_view status_of(Refusal refusal)
{
    switch (refusal) {
    case Refusal::BadRequest:
        return "400 Bad Request";
    case Refusal::Forbidden:
        return "403 Forbidden";
    case Refusal::LengthRequired:
        return "411 Length Required";
    case Refusal::PayloadTooLarge:
        return "413 Payload Too Large";
    case Refusal::HeadTooLarge:
        return "431 Request Header Fields Too Large";
    }
    return "500 Internal Server Error";
}

} // namespace

std::optional<Refusal> refusal_of_head(std::string_view head, const BridgeGuard& guard)
{
    const auto parsed = parse_request_head(head);
    if (!parsed)
        return Refusal::BadRequest;
    std::optional<std::string_view> origin;
    if (parsed->origin)
        origin = *parsed->origin;
    if (!guard.accepts_peer(parsed->host, origin) || !guard.path_below_token(parsed->path))
        return Refusal::Forbidden;
    // A transfer encoding is refused for every method, even beside a declared length. A GET
    // without a length passes, a POST without one does not, and a POST declaring 0 does.
    if (parsed->has_transfer_encoding || (carries_body(*parsed) && !parsed->content_length))
        return Refusal::LengthRequired;
    // A missing length counts as 0, and exactly 768 MiB still passes.
    if (parsed->content_length.value_or(0) > max_request_body_bytes)
        return Refusal::PayloadTooLarge;
    return std::nullopt;
}

std::string refusal_response(Refusal refusal)
{
    return "HTTP/1.1 " + std::string(status_of(refusal)) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace quillmar::app

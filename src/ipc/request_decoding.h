// The service's reader of request bodies: which texts it accepts as an IpcRequest and the exact error texts of those
// it refuses (they reach the client inside "bad request: ...").
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.h"
#include "ipc/messages.h"

namespace quillmar::ipc {

/// Arrays and objects of a request body may nest this deep, the request itself counting as the first level.
inline constexpr std::size_t request_nesting_limit = 127;

/// Reads one request body. Accepted: an object whose "op" member (anywhere among the members) names the variant,
/// or an array whose first element is that name followed by the variant's fields in declaration order. Object
/// members are matched to the variant's fields in text order; members that are no field of the variant are
/// ignored with their values; "filename" (absent or null: none), "recover" (absent: false) and "max_bytes" (absent:
/// 0) may be left out, every other field is required; unit variants ignore everything but "op" in the object form
/// and take no further element in the array form.
/// Errors (code InvalidJson): the JSON reader's texts and those about "op" end with " at line L column C"; those
/// found while matching members to fields ("missing field `path`", "duplicate field `path`", "invalid type: ...",
/// "invalid value: ...", "invalid length ...") have no position.
[[nodiscard]] core::Result<IpcRequest> deserialize_ipc_request(std::string_view body);

} // namespace quillmar::ipc

// An HTTP status as the update messages write it: "404 Not Found", "599 <unknown status code>".
#pragma once

#include <string>

namespace quillmar::app {

[[nodiscard]] std::string http_status_text(long status);

} // namespace quillmar::app

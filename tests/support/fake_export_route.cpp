// The scripted export route.
#include "support/fake_export_route.h"

#include <fstream>
#include <variant>

namespace quillmar::testing {

// Builds a route from two callbacks that read this fake's fields when they are called, so a test
// can still change the answers after the route is made.
ipc::ExportRoute FakeExportRoute::route()
{
    return ipc::ExportRoute([this] { return elevated; },
        [this](const ipc::IpcRequest& request) -> core::Result<void> {
            // Logged before the answer is checked, so refused requests count too.
            m_requests.push_back(request);
            if (!answer)
                return answer;
            if (!content.empty()) {
                std::visit(
                    [&](const auto& message) {
                        // Messages without a dest field write nothing and still succeed.
                        if constexpr (requires { message.dest; })
                            std::ofstream(message.dest, std::ios::binary) << content;
                    },
                    request);
            }
            return {};
        });
}

} // namespace quillmar::testing

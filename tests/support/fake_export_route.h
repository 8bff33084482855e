// An export route whose elevation answer and service a test scripts: the service records each request it is sent
// and answers with the scripted result, writing the scripted content to the request's destination on success.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/export_route.h"
#include "ipc/messages.h"

namespace quillmar::testing {

class FakeExportRoute {
public:
    bool elevated { false };
    /// What the service answers (success by default).
    core::Result<void> answer;
    /// What a successful service writes to the destination (nothing when empty).
    std::string content;

    /// The requests sent so far, in order.
    const std::vector<ipc::IpcRequest>& requests() const { return m_requests; }

    /// A route over this fake, which must outlive it.
    ipc::ExportRoute route();

private:
    std::vector<ipc::IpcRequest> m_requests;
};

} // namespace quillmar::testing

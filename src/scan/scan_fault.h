// The one fault that ends a scan from inside: a step that waits for the task store found its lock poisoned, or a
// worker the scan needs could not be started.
#pragma once

#include <stdexcept>

namespace quillmar::scan {

/// Thrown on the scan thread only; the scan thread's guard turns it into a "failed" task. Nothing of the scan
/// catches it on the way up, so the write guards it passes release their locks without poisoning them further.
class ScanFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quillmar::scan

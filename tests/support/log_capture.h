// Collects the log records of one test, as "LEVEL target: message" lines, at every level.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmar::testing {

class LogCapture {
public:
    /// Installs itself as the log sink (replacing any other) until it ends; then no sink is installed.
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> m_state;
};

} // namespace quillmar::testing

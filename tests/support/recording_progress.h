// Progress sinks for tests: one that keeps every report in order, one that drops them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devices/scan_progress.h"

namespace quillmar::testing {

struct ProgressMessage {
    double fraction;
    std::string text;
};

class RecordingProgress final : public devices::ScanProgressSink {
public:
    void emit_scan_progress(double fraction, std::string_view message) override
    {
        // The text is copied because the view may refer to a buffer that is gone once the call
        // returns.
        messages.push_back(ProgressMessage { fraction, std::string(message) });
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const ProgressMessage& message : messages)
            out.push_back(message.text);
        return out;
    }

    std::vector<double> fractions() const
    {
        std::vector<double> out;
        for (const ProgressMessage& message : messages)
            out.push_back(message.fraction);
        return out;
    }

    std::vector<ProgressMessage> messages;
};

class NullProgress final : public devices::ScanProgressSink {
public:
    void emit_scan_progress(double, std::string_view) override { }
};

} // namespace quillmar::testing

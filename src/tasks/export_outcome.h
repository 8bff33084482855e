// How the recovery of one file ended: written, no way to export it, or an error for the summary's error lines.
#pragma once

#include <string>

namespace quillmar::tasks {

struct ExportOutcome {
    enum class Kind { Recovered, NotExported, Error };

    Kind kind { Kind::NotExported };
    std::string error; ///< Error only: the text of the error line, before the user-facing rewording
    bool needs_elevation { false }; ///< Error only: reading the volume was denied

    static ExportOutcome recovered() { return { Kind::Recovered, {}, false }; }
    static ExportOutcome not_exported() { return { Kind::NotExported, {}, false }; }
    static ExportOutcome failed(std::string text, bool needs_elevation = false)
    {
        return { Kind::Error, std::move(text), needs_elevation };
    }
};

} // namespace quillmar::tasks

// Scan mode texts.
#include "scan/scan_mode.h"

namespace quillmar::scan {

// Compares the text with three exact names; anything else, "Deep" and empty text included, becomes
// Quick.
ScanMode parse_scan_mode(std::string_view text)
{
    if (text == "deep")
        return ScanMode::Deep;
    if (text == "carve")
        return ScanMode::Carve;
    if (text == "folder")
        return ScanMode::Folder;
    return ScanMode::Quick;
}

} // namespace quillmar::scan

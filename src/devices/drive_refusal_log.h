// What drives.json asks for that the drive table leaves out, written to the program's log.
#pragma once

namespace quillmar::devices {

/// Makes every refusal of the drive table one warning line of the log: once after each change of drives.json (and
/// once for a refusal that turns up later, such as an image that went missing), never on every rebuild of the
/// table. Called once at start, after the log is set up.
void log_drive_table_refusals();

} // namespace quillmar::devices

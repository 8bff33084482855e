// Shell-script stand-ins for the outside tools: a script written where a test wants it, and a PhotoRec that makes
// its result folders the way the real one does.
#pragma once

#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace quillmar::testing {

/// Writes an executable "#!/bin/sh" script with body as relative below dir; its full path.
std::string write_script(const TempDir& dir, std::string_view relative, std::string_view body);

/// A stand-in for PhotoRec at dir/relative, called as "photorec /log /d BASE /cmd TARGET N,options,search":
/// appends N to partitions.txt in the folder above BASE, makes the next free result folder BASE.K as $out, then runs
/// body with $part set to N.
std::string fake_photorec(const TempDir& dir, std::string_view body, std::string_view relative = "fake/photorec");

} // namespace quillmar::testing

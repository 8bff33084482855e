// Waiting on our own children without reaping them, shared by the spawner and the output reader: a child that has
// ended stays a zombie until its owner reaps it, so its pid and process group stay reserved until then.
#pragma once

#include "platform/child_process.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform::linux_os {

/// True when the child has ended (or is no child of ours any more); it is left unreaped (WNOWAIT).
[[nodiscard]] bool child_has_exited(int pid);

/// How a child ended, from the status waitpid gave.
[[nodiscard]] ChildExit exit_of_status(int status);

/// A descriptor that polls readable once the child ends; not open where the kernel has no pidfd_open.
[[nodiscard]] OwnedDescriptor open_child_pidfd(int pid);

} // namespace quillmar::platform::linux_os

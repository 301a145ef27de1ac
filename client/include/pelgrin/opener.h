// Starting the desktop's opener on a document's command, as a start menu does when a person picks
// a document: xdg-open, or the program $PELGRIN_OPENER names, with the command as its one
// argument. Nothing is waited for: the opener runs on its own, and no child of the caller is left
// behind for it to reap.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// The opener's program: $PELGRIN_OPENER when it is set and not empty, else "xdg-open". A name
// without a slash is looked for in $PATH.
PELGRIN_HOST_API std::string openerProgram();

// Why no opener could ever be given `command`, in words; nothing when it can be. Refused are an
// empty command, one that holds a NUL character (a program's argument would end there) and one
// that begins with '-' (the opener would take it for an option).
PELGRIN_HOST_API std::optional<std::string> commandRefusal(std::string_view command);

// Starts the opener with `command` as its one argument, without a shell, and returns as soon as
// the program runs. The opener is a stranger to its caller: its standard input, output and error
// on /dev/null (so that whoever reads the caller's output is not kept waiting until the
// application ends) and every other descriptor closed, every signal at its default disposition
// and none blocked, in a session of its own. Fails with openerFailed, naming the program, when it
// cannot be found or started, or with commandRefusal's reason; how the opener fares afterwards
// is its own affair.
//
// Safe in a process with other threads: between fork and exec only async-signal-safe calls run,
// and no atfork handler runs.
PELGRIN_HOST_API Result<void> startOpener(std::string_view command);

}  // namespace pelgrin

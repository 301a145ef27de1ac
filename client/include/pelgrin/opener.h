// Starting the desktop's opener on a document's command, as a start menu does when a person picks
// a document: xdg-open, or the program $PELGRIN_OPENER names, with the command as its one
// argument. Nothing is waited for: the opener runs on its own, and no child of the caller is left
// behind for it to reap.
#pragma once

#include <string>
#include <string_view>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

// The opener's program: $PELGRIN_OPENER when it is set and not empty, else "xdg-open". A name
// without a slash is looked for in $PATH.
PELGRIN_HOST_API std::string openerProgram();

// Starts the opener with `command` as its one argument, without a shell, and returns as soon as
// the program runs. It runs in a session of its own, detached from the caller: standard input and
// output on /dev/null (so that whoever reads the caller's output is not kept waiting until the
// application ends), standard error shared. Fails with openerFailed, naming the program, when it
// cannot be found or started, or when the command begins with '-' (which the opener would take
// for an option); how the opener fares afterwards is its own affair.
//
// Safe in a process with other threads: between fork and exec only async-signal-safe calls run.
PELGRIN_HOST_API Result<void> startOpener(std::string_view command);

}  // namespace pelgrin

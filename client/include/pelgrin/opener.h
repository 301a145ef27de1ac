// Starting the desktop's opener on a document's command, as a start menu does when a person picks
// a document: xdg-open, or the program $PELGRIN_OPENER names, with the command as its one
// argument. The opener runs on its own, and no child of the caller is left behind for it to reap;
// only its first moments are watched, to tell an opener that failed at once from one that works.
#pragma once

#include <chrono>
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

// How long startOpener watches the opener: openers hand the document to an application and exit
// within it, and one that cannot open it (xdg-open without a handler for its type) says so.
inline constexpr std::chrono::milliseconds openerWindow{1500};

// Starts the opener with `command` as its one argument, without a shell, and returns when the
// opener has exited or openerWindow has passed, whichever is first. The opener is a stranger to
// its caller: its standard input and output on /dev/null and its standard error a pipe that the
// watching process drains until the opener ends or the window closes, keeping its end (so that
// whoever reads the caller's output is not kept waiting until the application ends); what still
// holds the pipe then, an application the opener started, has it drained to /dev/null by a cat
// of its own, so that its writes never fail or wait. Every other descriptor closed, every signal
// at its default disposition and
// none blocked, in a session of its own. Fails with openerFailed, naming the program, when it
// cannot be found or started, when it exits with a status other than 0 or is killed within the
// window (the reason holds the last line it wrote to standard error), or with commandRefusal's
// reason. An opener still running after the window, or one that exited with 0, opened the
// document; how it fares afterwards is its own affair.
//
// Safe in a process with other threads: between fork and exec only async-signal-safe calls run,
// and no atfork handler runs.
PELGRIN_HOST_API Result<void> startOpener(std::string_view command);

}  // namespace pelgrin

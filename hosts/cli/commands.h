// The commands of pelgrin, in one table that both the command line and the shell read: names,
// parameters, options, help and what each does. Every command works through the host client
// library (<pelgrin/recent_list.h>) and prints its reply through a Printer; a failure is thrown
// as pelgrin::Failure and becomes exit status 1 on the command line, an error line in the shell.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <pelgrin/recent_list.h>

#include "hosts/cli/output.h"

namespace pelgrin::cli {

namespace exit_codes {
inline constexpr int success = 0;
inline constexpr int failure = 1;
inline constexpr int usage = 2;
}  // namespace exit_codes

// What the commands work on: the list directory, resolved before any command runs, and the list
// opened by the first command that needs the component. forget by title and clear need none.
//
// A write that waits for another process's lock says so through `notices`, once it has waited
// a second; the write itself gives up after a few seconds (see LockWaitCallback).
class Session {
 public:
  Session(std::filesystem::path directory, Printer& notices);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::filesystem::path& directory() const noexcept { return directory_; }
  const LockWaitCallback& onLockWait() const noexcept { return onLockWait_; }
  // Throws Failure when the component library cannot be used.
  RecentList& list();

 private:
  std::filesystem::path directory_;
  LockWaitCallback onLockWait_;
  bool toldOfWait_ = false;
  std::optional<RecentList> list_;
};

// The options of the command line. The shell keeps those given before "shell" and has no others.
struct Options {
  bool json = false;
  bool quiet = false;
  bool plain = false;         // list: TITLE<TAB>COMMAND lines
  bool nulSeparated = false;  // list: the same, each ended by NUL
  bool escaped = false;       // open, show, forget: the entry as list --plain or -0 writes it
  bool byTitle = false;       // open, show, forget: the argument is a title, even if digits
  bool yes = false;           // clear: without asking
  bool missing = false;       // forget: every document whose file is gone
  bool excluded = false;      // forget: every document in a private place
  std::string under;          // forget: every document under this folder
  std::string title;          // add: the explicit title of the one command
  bool titled = false;        // add: --title was given, even if empty
  std::string from;           // import: the desktop's record to read; empty for its usual place
  bool panel = false;         // service enable: the panel item too
  bool verbose = false;       // -v: tell more (import: each document left out, and why)
  std::size_t columns = 0;    // the terminal's width that tables fit; 0 when not at a terminal
};

// Where a command runs, and what it prints to.
struct Context {
  Session& session;
  Printer& printer;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Options options;
  bool interactive = false;  // standard input is a terminal: ask before clearing
  // Standard input's descriptor when `in` reads it, or -1: the shell then reads it itself, so
  // that it can watch the list while it waits.
  int inputDescriptor = -1;
  bool stop = false;  // set by a command that ends the shell
  // Set by a command that failed after saying why itself, without a Failure.
  int status = exit_codes::success;
};

struct Parameter {
  const char* name;
  const char* help;
  bool optional = false;  // may be left out, with every parameter after it
  bool many = false;      // the last parameter only: takes every argument that is left
};

// An option of one command on the command line: a switch, or one that takes a value.
struct Flag {
  const char* names;  // as the parser takes them: "--plain", "-0", "-y,--yes"
  const char* help;
  bool Options::*on = nullptr;
  std::string Options::*value = nullptr;
  const char* valueName = nullptr;
};

enum class Where { both, commandLine, shell };

struct Command {
  const char* name;
  const char* summary;
  std::vector<Parameter> parameters;
  std::vector<Flag> flags;
  Where where;
  // Runs with one argument for each parameter given, in their order.
  void (*run)(Context& context, const std::vector<std::string>& arguments);
  // Whether it may record, so that a missing default list directory is made first; the others
  // read a missing list as an empty one and make nothing.
  bool records = false;

  bool onCommandLine() const noexcept { return where != Where::shell; }
  bool inShell() const noexcept { return where != Where::commandLine; }
  std::size_t requiredCount() const noexcept;
  // "NUMBER|TITLE", "FILE|TITLE [COMMAND]": the parameters as usage shows them.
  std::string synopsis() const;
};

std::span<const Command> commands();

// The names of the commands on the command line, or in the shell, in the table's order.
std::vector<std::string> offeredCommandNames(bool (Command::*offered)() const noexcept);

// How to use the shell: its commands one a line, "add<TAB>TITLE<TAB>COMMAND  record ...".
std::string shellHelp();

// Reads shell commands from context.in until "quit" or the end of input, replying on
// context.out (one JSON document per line with json) and writing error lines to context.err.
void runShell(Context& context);

// Prints the list, then again after every change of it, until standard output is closed.
void runWatch(Context& context);

// Tells whether recording is on, and all that decides it: the pause, the desktop's switch as
// pelgrind last published it, the settings file, and whether pelgrind runs and follows.
void reportStatus(Context& context);

}  // namespace pelgrin::cli

// The command table, the session the commands work in, and the commands that hand over to the
// shell and to watch. The other commands live by family in commands_*.cpp.
#include "hosts/cli/commands.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <pelgrin/names.h>

#include "hosts/cli/command_helpers.h"
#include "hosts/cli/service_setup.h"

namespace pelgrin::cli {
namespace {

using detail::addCommand;
using detail::catalogCommand;
using detail::clearCommand;
using detail::commandsCommand;
using detail::forgetCommand;
using detail::importCommand;
using detail::listCommand;
using detail::openCommand;
using detail::pauseCommand;
using detail::resumeCommand;
using detail::searchCommand;
using detail::showCommand;
using detail::statusCommand;
using detail::versionCommand;

// Takes no arguments because watch declares no parameters, and hands the whole context to
// runWatch; the table offers it on the command line only.
void watchCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  runWatch(context);
}

// The shell gets this same context, so the options given before "shell" stay in force for every
// command it reads.
void shellCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  runShell(context);
}

// Writes straight to context.out rather than through the Printer, so the help stays plain text
// even with --json.
void helpCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.out << shellHelp();
}

// Only raises the flag; runShell reads context.stop and ends the session.
void quitCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.stop = true;
}

// Shared by open and show's neighbours: forget reuses its name and help but marks the parameter
// optional, since its --missing, --excluded and --under need no entry.
const Parameter entryParameter{"NUMBER|TITLE",
                               "the entry's number as list prints it (1 is the newest), or its "
                               "title"};
// The parser sets the Options member this points to; open, show and forget all carry this flag and
// escapedFlag, so entryMeant and entryArgument read the same fields whichever command ran.
const Flag titleFlag{"-t,--title", "take the argument as a title, even when it is a number",
                     &Options::byTitle};
const Flag escapedFlag{"-e,--escaped",
                       "the argument as list --plain or -0 writes it: \\\\ for a backslash, "
                       "\\t, \\n, \\xHH, \\uHHHH",
                       &Options::escaped};

// Order here is the order of help and of offeredCommandNames. Fields follow Command: name,
// summary, parameters (name, help, optional, many), flags (names, help, switch member, value
// member, value name), where, run and, when present, records; add's third parameter {"FILE", ...,
// true, true} is optional and takes every argument that is left.
const std::vector<Command> table{
    {"list",
     "the recent documents, newest first",
     {},
     {{"--plain",
       "TITLE<TAB>COMMAND lines for pickers (fzf, rofi, dmenu), escaped as open --escaped "
       "takes them",
       &Options::plain},
      {"-0", "TITLE and COMMAND each ended by NUL; \\\\ and \\x00 stand for a backslash and a NUL",
       &Options::nulSeparated}},
     Where::both,
     listCommand},
    {"search",
     "the recent documents in which every term occurs, ignoring case and accents",
     {{"TERM", "a word of the title or of the file's path", false, true}},
     {{"--plain", "TITLE<TAB>COMMAND lines, as list --plain writes them", &Options::plain},
      {"-0", "TITLE and COMMAND each ended by NUL, as list -0 writes them",
       &Options::nulSeparated}},
     Where::both,
     searchCommand},
    {"add",
     "record a document as the newest",
     {{"FILE|URL|TITLE",
       "a file, recorded under its name with its file:// URI; a web address, under its last "
       "path segment or its host; or, when it names no file, the title of COMMAND"},
      {"COMMAND|FILE",
       "what opens the document: a URL, or a path (made absolute when it is a relative path of "
       "an existing file); or another file or web address",
       true},
      {"FILE", "more files and web addresses; the last named is the newest", true, true}},
     {{"--title", "record the one COMMAND under TITLE, as given", nullptr, &Options::title,
       "TITLE"}},
     Where::both,
     addCommand,
     true},
    {"open",
     "open a document with the desktop's opener and record it again as the newest",
     {entryParameter},
     {escapedFlag, titleFlag},
     Where::both,
     openCommand,
     true},
    {"show",
     "the properties of an entry, or of the content bound to a URL",
     {{"NUMBER|TITLE|URL",
       "an entry as for open, or a URL: \".component:Pelgrin\" for the folder, "
       "\".component:Pelgrin/N\" for the entry at the component's position N (0 is the "
       "oldest)"}},
     {escapedFlag, titleFlag},
     Where::both,
     showCommand},
    {"forget",
     "remove a document; or every document whose file is gone, is in a private place, or lies "
     "under a folder",
     {{entryParameter.name, entryParameter.help, true}},
     {escapedFlag,
      titleFlag,
      {"--missing", "every document whose file was moved or deleted", &Options::missing},
      {"--excluded", "every document in a private place (see pelgrin.conf in pelgrin(1))",
       &Options::excluded},
      {"--under", "every document whose file lies in FOLDER or below it", nullptr, &Options::under,
       "FOLDER"}},
     Where::both,
     forgetCommand},
    {"clear",
     "remove every document (asking first on a terminal)",
     {},
     {{"-y,--yes", "do not ask", &Options::yes}},
     Where::both,
     clearCommand},
    {"import",
     "record the nine most recent files of the desktop's record (recently-used.xbel) and the "
     "sandboxed applications' records",
     {},
     {{"--from", "the one file to read instead of the desktop's and the applications' records",
       nullptr, &Options::from, "FILE"}},
     Where::both,
     importCommand,
     true},
    {"pause",
     "pause recording by pelgrind and import, for a while or until resumed",
     {{"DURATION", "how long: a number and s, m, h or d (30m, 2h); none: until resumed", true}},
     {},
     Where::both,
     pauseCommand,
     true},
    {"resume", "end a pause of recording", {}, {}, Where::both, resumeCommand},
    {"status",
     "whether recording is on, paused (until when) or off, and why: the desktop's switch, the "
     "settings file, pelgrind",
     {},
     {},
     Where::both,
     statusCommand},
    {"catalog", "the properties a content describes", {}, {}, Where::both, catalogCommand},
    {"commands", "the commands a content lists", {}, {}, Where::both, commandsCommand},
    {"version", "the component library's version record", {}, {}, Where::both, versionCommand},
    {"watch",
     "print the list, and again after every change by anyone (with --json, one array a line)",
     {},
     {},
     Where::commandLine,
     watchCommand},
    {"shell", "read commands from standard input", {}, {}, Where::commandLine, shellCommand, true},
    {"service",
     "turn on or off, or tell, what starts pelgrind (and the panel item) at login",
     {{"enable|disable|status", "what to do; none: status", true}},
     {{"--panel", "enable: start the panel item at login too", &Options::panel}},
     Where::commandLine,
     serviceCommand},
    {"help", "this list", {}, {}, Where::shell, helpCommand},
    {"quit", "end the session (so does the end of input)", {}, {}, Where::shell, quitCommand},
};

// Builds the tab-separated shell form: each optional parameter is bracketed on its own, so add
// gives "add<TAB>FILE|URL|TITLE[<TAB>COMMAND|FILE][<TAB>FILE...]".
std::string shellForm(const Command& command) {
  std::string form = command.name;
  for (const Parameter& parameter : command.parameters) {
    const std::string name = std::string(parameter.name) + (parameter.many ? "..." : "");
    form += parameter.optional ? "[<TAB>" + name + "]" : "<TAB>" + name;
  }
  return form;
}

}  // namespace

// Counts the parameters not marked optional; because an optional parameter makes every later one
// optional too, this is how many leading arguments must be given: 1 for open, 0 for forget and
// pause.
std::size_t Command::requiredCount() const noexcept {
  return static_cast<std::size_t>(std::count_if(parameters.begin(), parameters.end(),
                                                [](const Parameter& p) { return !p.optional; }));
}

// Joins parameters with spaces and brackets the optional ones: add gives "FILE|URL|TITLE
// [COMMAND|FILE] [FILE...]", pause "[DURATION]", and a command without parameters an empty string.
std::string Command::synopsis() const {
  std::string text;
  for (const Parameter& parameter : parameters) {
    if (!text.empty()) text += ' ';
    const std::string name = std::string(parameter.name) + (parameter.many ? "..." : "");
    text += parameter.optional ? "[" + name + "]" : name;
  }
  return text;
}

// The callback captures this and `notices` by reference, so the Session must stay where it is
// (copying is deleted, which also suppresses moving) and the Printer must outlive it.
Session::Session(std::filesystem::path directory, Printer& notices)
    : directory_(std::move(directory)) {
  onLockWait_ = [this, &notices](std::chrono::milliseconds waited) {
    using namespace std::chrono_literals;
    // A zero wait is taken as the start of a new wait, so each wait is told at most once and only
    // once it reaches a second: calls at 0, 500, 1000 and 1500 ms give one notice, at 1000 ms.
    if (waited == 0ms) toldOfWait_ = false;  // a new wait
    if (toldOfWait_ || waited < 1s) return;
    const std::string listFile = (directory_ / listFileName).string();
    notices.notice("waiting for another process to finish writing " + listFile, listFile);
    toldOfWait_ = true;
  };
}

// Opened lazily, on first use, with the lock-wait callback; if open fails, value() throws before
// emplace, list_ stays empty and the next call tries again.
RecentList& Session::list() {
  if (!list_) list_.emplace(RecentList::open(ListOptions{directory_, {}, onLockWait_}).value());
  return *list_;
}

// A view of the static table, valid for the whole program.
std::span<const Command> commands() {
  return table;
}

// Takes a member such as &Command::inShell or &Command::onCommandLine and keeps the names for
// which it answers true.
std::vector<std::string> offeredCommandNames(bool (Command::*offered)() const noexcept) {
  std::vector<std::string> names;
  for (const Command& command : table) {
    if ((command.*offered)()) names.emplace_back(command.name);
  }
  return names;
}

// Two passes over the shell's commands: the first finds the widest form so that the second can pad
// every summary into one column two spaces past it; width is the maximum over the same commands,
// so width - form.size() never underflows (widest 30, form 10: 22 spaces).
std::string shellHelp() {
  std::size_t width = 0;
  for (const Command& command : table) {
    if (command.inShell()) width = std::max(width, shellForm(command).size());
  }
  std::string help = "Commands, one a line, fields separated by a tab:\n";
  for (const Command& command : table) {
    if (!command.inShell()) continue;
    const std::string form = shellForm(command);
    help += "  " + form + std::string(width - form.size() + 2, ' ') + command.summary + "\n";
  }
  return help +
         "At a terminal, words may be separated by blanks instead, quoted as in a shell.\n"
         "Notices of change print as they arrive: \"the list changed\" (with --json, "
         "{\"changed\": NAME}).\n";
}

}  // namespace pelgrin::cli

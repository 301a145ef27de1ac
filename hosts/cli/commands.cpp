// The command table and the commands.
#include "hosts/cli/commands.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include <pelgrin/names.h>

namespace pelgrin::cli {
namespace {

void listCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.entries(context.session.list().entries().value());
}

void addCommand(Context& context, const std::vector<std::string>& arguments) {
  context.session.list().record(arguments[0], arguments[1]).value();
  context.printer.done("recorded \"" + arguments[0] + "\"");
}

void showCommand(Context& context, const std::vector<std::string>& arguments) {
  context.printer.properties(context.session.list().properties(arguments[0]).value());
}

void catalogCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.catalog(context.session.list().catalog().value());
}

void commandsCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.commands(context.session.list().commandNames().value());
}

void versionCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.version(context.session.list().version().value());
}

void forgetCommand(Context& context, const std::vector<std::string>& arguments) {
  forgetDocument(context.session.directory(), arguments[0], context.session.onLockWait()).value();
  context.printer.done("forgot \"" + arguments[0] + "\"");
}

void clearCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  const std::uint32_t removed =
      clearDocuments(context.session.directory(), context.session.onLockWait()).value();
  context.printer.done(
      "forgot " + std::to_string(removed) + (removed == 1 ? " document" : " documents"),
      {{"removed", removed}});
}

void shellCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  runShell(context);
}

void helpCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.out << shellHelp();
}

void quitCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.stop = true;
}

const std::vector<Command> table{
    {"list", "the recent documents, newest first", {}, Where::both, listCommand},
    {"add",
     "record a document as the newest",
     {{"TITLE", "the document's title"}, {"COMMAND", "the command that opens it"}},
     Where::both,
     addCommand},
    {"show",
     "the properties of the content bound to URL",
     {{"URL",
       "\".component:Pelgrin\" for the folder, \".component:Pelgrin/N\" for the entry at "
       "position N (0 is the oldest)"}},
     Where::both,
     showCommand},
    {"catalog", "the properties a content describes", {}, Where::both, catalogCommand},
    {"commands", "the commands a content lists", {}, Where::both, commandsCommand},
    {"version", "the component library's version record", {}, Where::both, versionCommand},
    {"forget",
     "remove the document titled TITLE",
     {{"TITLE", "the document's title"}},
     Where::both,
     forgetCommand},
    {"clear", "remove every document", {}, Where::both, clearCommand},
    {"shell", "read commands from standard input", {}, Where::commandLine, shellCommand},
    {"help", "this list", {}, Where::shell, helpCommand},
    {"quit", "end the session (so does the end of input)", {}, Where::shell, quitCommand},
};

std::string shellForm(const Command& command) {
  std::string form = command.name;
  for (const Parameter& parameter : command.parameters)
    form += std::string("<TAB>") + parameter.name;
  return form;
}

}  // namespace

Session::Session(std::filesystem::path directory, std::ostream& err)
    : directory_(std::move(directory)) {
  onLockWait_ = [this, &err](std::chrono::milliseconds waited) {
    using namespace std::chrono_literals;
    if (waited == 0ms) toldOfWait_ = false;  // a new wait
    if (toldOfWait_ || waited < 1s) return;
    err << "pelgrin: waiting for another process to finish writing "
        << printable((directory_ / listFileName).string()) << std::endl;
    toldOfWait_ = true;
  };
}

RecentList& Session::list() {
  if (!list_) list_.emplace(RecentList::open(ListOptions{directory_, {}, onLockWait_}).value());
  return *list_;
}

std::span<const Command> commands() {
  return table;
}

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
         "The end of input ends the session too. Notices of change print as they arrive, as\n"
         "\"changed: NAME\".\n";
}

}  // namespace pelgrin::cli

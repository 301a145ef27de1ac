// The shell: the list opened once for the whole session, with a change callback that prints
// every notice the component sends as it arrives, and the command table read line by line.
//
// Input is one command a line, fields separated by tabs, so that titles and commands may hold
// spaces: "list", "add<TAB>TITLE<TAB>COMMAND", "show<TAB>URL", ..., "help", "quit".

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/cli/commands.h"
#include "hosts/cli/usage.h"

namespace pelgrin::cli {
namespace {

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

const Command* shellCommandNamed(const std::string& name) {
  for (const Command& command : commands()) {
    if (command.inShell() && name == command.name) return &command;
  }
  return nullptr;
}

// Runs one line; a failure becomes an error line and the session carries on.
void runLine(Context& context, const std::string& line) {
  std::vector<std::string> fields = splitFields(line);
  const Command* command = shellCommandNamed(fields[0]);
  if (command == nullptr) {
    context.printer.error(
        "usage", unknownWord("unknown command", fields[0], offeredCommandNames(&Command::inShell)) +
                     " (try help)");
    return;
  }
  const std::size_t given = fields.size() - 1;
  if (given < command->requiredCount() || given > command->parameters.size()) {
    context.printer.error("usage", std::string(command->name) + " takes " + command->synopsis() +
                                       " (fields are separated by tabs)");
    return;
  }
  fields.erase(fields.begin());
  try {
    command->run(context, fields);
  } catch (const Failure& failure) {
    context.printer.error(failure.error());
  }
}

}  // namespace

void runShell(Context& context) {
  Printer printer(context.out, context.err,
                  {context.options.json, context.options.quiet, /*shell=*/true});
  Context shell{context.session, printer,         context.in,         context.out,
                context.err,     context.options, context.interactive};
  context.session.list()
      .onChange([&](const std::string& name) {
        printer.changed(name);
        context.out.flush();
      })
      .value();

  const bool interactive = context.interactive && !context.options.json;
  std::string line;
  while (!shell.stop) {
    if (interactive) context.out << "pelgrin> " << std::flush;
    if (!std::getline(context.in, line)) break;
    if (!line.empty()) runLine(shell, line);
    context.out.flush();
    context.err.flush();
  }
  if (interactive) context.out << '\n';
}

}  // namespace pelgrin::cli

// pelgrin: the command-line host of the recent documents list. It loads the component library
// at run time and works with it through the runtime's interfaces only, as a desktop host does,
// except for "forget" and "clear", which the component has no command for.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "hosts/cli/commands.h"
#include "hosts/cli/failure.h"
#include "hosts/cli/locations.h"

namespace {

using namespace pelgrin::cli;

constexpr const char* footer =
    R"(The list lives in pelgrn.ini in the list directory: --dir, else $PELGRIN_DIR, else
$XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin. The component library is
$PELGRIN_LIBRARY, else libpelgrin.so beside this program or in ../lib.
Exit status: 0 done, 1 failed, 2 usage error.)";

constexpr const char* shellFooter =
    R"(One command a line, fields separated by tabs: list, add<TAB>TITLE<TAB>COMMAND,
show<TAB>URL, help, quit. The end of input ends the session too. Notices of change
print as they arrive, as "changed: NAME".)";

struct Arguments {
  std::string directory;
  bool json = false;
  std::string title;
  std::string command;
  std::string url;
};

// The parser's message for a usage error, in the host's words where CLI11's would mislead.
std::string usageReason(const CLI::ParseError& error, const CLI::App& app) {
  if (app.get_subcommands().empty() && dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty() && !extras.front().starts_with('-')) {
      return "unknown command: " + extras.front();
    }
  }
  return error.what();
}

int run(int argc, char** argv) {
  Arguments arguments;
  CLI::App app("Lists, records and shows the recent documents of the start menu.", "pelgrin");
  // --dir and --json may also follow the command.
  app.fallthrough();
  CLI::Option* dirOption =
      app.add_option("--dir", arguments.directory, "the directory of the list file");
  app.add_flag("--json", arguments.json, "print one JSON document instead of a table");

  CLI::App* list = app.add_subcommand("list", "the recent documents, newest first");
  CLI::App* add = app.add_subcommand("add", "record a document as the newest");
  add->add_option("TITLE", arguments.title, "the document's title")->required();
  add->add_option("COMMAND", arguments.command, "the command that opens it")->required();
  CLI::App* show = app.add_subcommand("show", "the properties of the content bound to URL");
  show->add_option("URL", arguments.url,
                   "\".component:Pelgrin\" for the folder, \".component:Pelgrin/N\" for the "
                   "entry at position N (0 is the oldest)")
      ->required();
  CLI::App* catalog = app.add_subcommand("catalog", "the properties a content describes");
  CLI::App* commands = app.add_subcommand("commands", "the commands a content lists");
  CLI::App* version = app.add_subcommand("version", "the component library's version record");
  CLI::App* forget = app.add_subcommand("forget", "remove the document titled TITLE");
  forget->add_option("TITLE", arguments.title, "the document's title")->required();
  CLI::App* clear = app.add_subcommand("clear", "remove every document");
  CLI::App* shell = app.add_subcommand("shell", "read commands from standard input");
  shell->footer(shellFooter);
  // Set last: subcommands made after it would inherit it.
  app.footer(footer);

  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) throw CLI::RequiredError("a command");
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, std::cout, std::cerr);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, std::cout, std::cerr);
  } catch (const CLI::ParseError& error) {
    std::cerr << "pelgrin: " << usageReason(error, app) << "\n\n"
              << app.help();  // of the command parsed, if any
    return exit_codes::usage;
  }

  std::optional<std::string> given;
  if (dirOption->count() > 0) given = arguments.directory;
  const std::filesystem::path directory = listDirectory(given);
  Printer printer(std::cout, arguments.json);

  if (forget->parsed()) {
    forgetCommand(directory, printer, arguments.title);
  } else if (clear->parsed()) {
    clearCommand(directory, printer);
  } else {
    const Host host(directory);
    if (list->parsed()) listCommand(host, printer);
    if (add->parsed()) addCommand(host, printer, arguments.title, arguments.command);
    if (show->parsed()) showCommand(host, printer, arguments.url);
    if (catalog->parsed()) catalogCommand(host, printer);
    if (commands->parsed()) commandsCommand(host, printer);
    if (version->parsed()) versionCommand(host, printer);
    if (shell->parsed()) shellCommand(host, std::cin, std::cout, std::cerr, arguments.json);
  }

  std::cout.flush();
  if (!std::cout) throw Failure("cannot write to standard output");
  return exit_codes::success;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << "pelgrin: " << failure.what() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "pelgrin: unexpected failure: " << error.what() << '\n';
  }
  return exit_codes::failure;
}

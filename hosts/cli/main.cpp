// pelgrin: the command-line host of the recent documents list. It drives the component through
// the host client library, as every host of ours does: see hosts/cli/commands.h.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/locations.h>

#include "hosts/cli/commands.h"

namespace {

using namespace pelgrin::cli;

constexpr const char* footer =
    R"(The list lives in pelgrn.ini in the list directory: --dir, else $PELGRIN_DIR, else
$XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin. The component library is
$PELGRIN_LIBRARY, else libpelgrin.so beside this program, in ../lib, or beside
libpelgrin-host.so.
Exit status: 0 done, 1 failed, 2 usage error.)";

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
  std::string directoryOption;
  bool json = false;
  CLI::App app("Lists, records and shows the recent documents of the start menu.", "pelgrin");
  // --dir and --json may also follow the command.
  app.fallthrough();
  CLI::Option* dirOption =
      app.add_option("--dir", directoryOption, "the directory of the list file");
  app.add_flag("--json", json, "print one JSON document instead of a table");

  // Each command's arguments, filled by the parser in the order of its parameters.
  std::map<const Command*, std::vector<std::string>> arguments;
  std::map<const CLI::App*, const Command*> commandOf;
  for (const Command& command : commands()) {
    if (!command.onCommandLine()) continue;
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    std::vector<std::string>& values = arguments[&command];
    values.resize(command.parameters.size());
    for (std::size_t i = 0; i < command.parameters.size(); ++i) {
      sub->add_option(command.parameters[i].name, values[i], command.parameters[i].help)
          ->required();
    }
    if (std::string(command.name) == "shell") sub->footer(shellHelp());
    commandOf[sub] = &command;
  }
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

  std::optional<std::filesystem::path> given;
  if (dirOption->count() > 0) given = directoryOption;
  Session session(pelgrin::listDirectory(given).value(), std::cerr);
  Printer printer(std::cout, json);
  Context context{session, printer, std::cin, std::cout, std::cerr, json};
  const Command& command = *commandOf.at(app.get_subcommands().front());
  command.run(context, arguments.at(&command));

  std::cout.flush();
  if (!std::cout) {
    throw pelgrin::Failure(
        pelgrin::Error{pelgrin::ErrorKind::writeFailed, "standard output", "the stream failed"});
  }
  return exit_codes::success;
}

constexpr const char* outOfMemoryLine = "pelgrin: out of memory\n";

// Allocations made before main cannot be caught there (the command table and the parser's
// validators are static objects), nor can a failure inside a function that may not throw. A
// terminate handler, installed before any static object of this program is built, ends the
// program on such an allocation failure with the same line and status as main would.
[[noreturn]] void endOnUncaughtFailure() noexcept {
  if (const std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      (void)!::write(STDERR_FILENO, outOfMemoryLine, std::strlen(outOfMemoryLine));
      ::_exit(exit_codes::failure);
    } catch (...) {
    }
  }
  std::abort();
}

[[gnu::constructor(101)]] void installTerminateHandler() {
  std::set_terminate(endOnUncaughtFailure);
}

// Says why the command failed, in one line. Without memory, in the one line that needs none.
void report(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const pelgrin::Failure& known) {
    if (known.error().kind == pelgrin::ErrorKind::outOfMemory) {
      std::cerr << outOfMemoryLine;
      return;
    }
    try {
      std::cerr << "pelgrin: " + printable(known.what()) + '\n';
    } catch (const std::bad_alloc&) {
      std::cerr << outOfMemoryLine;
    }
  } catch (const std::bad_alloc&) {
    std::cerr << outOfMemoryLine;
  } catch (const std::exception& error) {
    std::cerr << "pelgrin: unexpected failure: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "pelgrin: unexpected failure\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (...) {
    report(std::current_exception());
  }
  return exit_codes::failure;
}

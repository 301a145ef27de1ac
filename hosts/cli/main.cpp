// pelgrin: the command-line host of the recent documents list. It drives the component through
// the host client library, as every host of ours does: see hosts/cli/commands.h.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error (one line that
// says what was wrong and where the help is).
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/locations.h>
#include <pelgrin/names.h>
#include <pelgrin/standard_streams.h>

#include "hosts/cli/commands.h"
#include "hosts/cli/display_width.h"
#include "hosts/common/near_miss.h"
#include "hosts/common/version.h"

namespace {

using namespace pelgrin::cli;
using namespace pelgrin::hosts;

constexpr const char* footer =
    R"(POSITION is the number list prints; TITLE is matched exactly.

The list lives in pelgrn.ini in the list directory: --dir, else $PELGRIN_DIR, else
$XDG_CONFIG_HOME/pelgrin, else ~/.config/pelgrin. The component library is
$PELGRIN_LIBRARY, else libpelgrin.so beside this program, in ../lib, or in pelgrin/
beside libpelgrin-host.so (where it is installed) or beside it. open starts
$PELGRIN_OPENER, else xdg-open, and fails when that exits with an error within 1.5
seconds. import reads $XDG_DATA_HOME/recently-used.xbel, else
~/.local/share/recently-used.xbel.
Exit status: 0 done, 1 failed, 2 usage error.)";

// A mistake in the arguments, told in one line.
struct UsageError {
  std::string reason;
  std::string help;  // the help to point at: "pelgrin --help", "pelgrin add --help"
};

std::vector<std::string> optionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The parser's complaint in the host's words: unknown words with a suggestion, missing ones by
// name; CLI11's own message for the rest.
UsageError usageError(const CLI::ParseError& error, const CLI::App& app, const Command* command) {
  UsageError usage{error.what(), "pelgrin --help"};
  if (command != nullptr) usage.help = std::string("pelgrin ") + command->name + " --help";
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> extras = app.remaining(true);
    if (extras.empty()) return usage;
    const std::string& word = extras.front();
    if (word.size() > 1 && word.starts_with('-')) {
      std::vector<std::string> names = optionNames(app);
      if (command != nullptr) {
        const std::vector<std::string> own = optionNames(*app.get_subcommand(command->name));
        names.insert(names.end(), own.begin(), own.end());
      }
      // The word itself is no near miss: an option of another command, or one given before its
      // command, is told as such.
      std::erase(names, word);
      usage.reason = unknownWord("unknown option", word, names);
      for (const Command& other : commands()) {
        if (!other.onCommandLine()) continue;
        const std::vector<std::string> own = optionNames(*app.get_subcommand(other.name));
        if (std::find(own.begin(), own.end(), word) != own.end()) {
          usage.reason = "option \"" + word + "\" belongs to " + other.name + ": pelgrin " +
                         other.name + " " + word;
          break;
        }
      }
      // A near miss of pelgrin's own option is explained by pelgrin's own help.
      for (const std::string& own : optionNames(app)) {
        if (usage.reason.find("did you mean \"" + own + "\"") != std::string::npos) {
          usage.help = "pelgrin --help";
        }
      }
    } else if (command == nullptr) {
      usage.reason =
          unknownWord("unknown command", word, offeredCommandNames(&Command::onCommandLine));
    } else {
      usage.reason = "unexpected argument \"" + word + "\"";
    }
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--dir: 1 required DIR missing" in the words of the other mistakes.
    const std::string what = error.what();
    const std::size_t colon = what.find(": ");
    const std::size_t required = what.find(" required ");
    if (colon != std::string::npos && required != std::string::npos && what.ends_with(" missing")) {
      const std::size_t type = required + std::string_view(" required ").size();
      usage.reason = what.substr(0, colon) + " needs a value: " +
                     what.substr(type, what.size() - type - std::string_view(" missing").size());
    }
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && command != nullptr) {
    usage.reason = std::string(command->name) + " needs " + command->synopsis();
  }
  return usage;
}

// Options that ask for two things at once, and a question --json cannot ask.
void requireCompatible(const Options& options, const Command& command) {
  const std::string help = std::string("pelgrin ") + command.name + " --help";
  const char* form = options.plain ? "--plain" : options.nulSeparated ? "-0" : nullptr;
  if (options.plain && options.nulSeparated) {
    throw UsageError{"--plain and -0 cannot be used together", help};
  }
  if (options.json && form != nullptr) {
    throw UsageError{std::string("--json and ") + form + " cannot be used together", help};
  }
  if (options.json && std::string_view(command.name) == "clear" && !options.yes) {
    throw UsageError{"with --json, clear asks nothing: give --yes", help};
  }
}

int run(int argc, char** argv, Options& options) {
  std::string directoryOption;
  bool showVersion = false;
  bool verbose = false;
  CLI::App app("Lists, records, opens and shows the recent documents of the start menu.",
               "pelgrin");
  // The options of pelgrin itself may also follow the command.
  app.fallthrough();
  CLI::Option* dirOption =
      app.add_option("--dir", directoryOption, "the directory of the list file")->type_name("DIR");
  app.add_flag("--json", options.json, "print JSON documents, errors included");
  app.add_flag("-q,--quiet", options.quiet, "do not confirm what was done");
  app.add_flag("-V,--version", showVersion,
               "the program's version (with -v, the component's build record too)");
  app.add_flag("-v,--verbose", verbose,
               "tell which list file and library are used, and what import leaves out");

  // Each command's arguments, filled by the parser in the order of its parameters.
  std::map<const Command*, std::vector<std::string>> values;
  std::map<const Command*, std::vector<const CLI::Option*>> positionals;
  std::map<const Command*, std::vector<std::string>> rest;  // a parameter that takes many
  std::map<const CLI::App*, const Command*> commandOf;
  for (const Command& command : commands()) {
    if (!command.onCommandLine()) continue;
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    values[&command].resize(command.parameters.size());
    for (std::size_t i = 0; i < command.parameters.size(); ++i) {
      const Parameter& parameter = command.parameters[i];
      CLI::Option* option =
          parameter.many ? sub->add_option(parameter.name, rest[&command], parameter.help)
                         : sub->add_option(parameter.name, values[&command][i], parameter.help);
      if (!parameter.optional) option->required();
      positionals[&command].push_back(option);
    }
    for (const Flag& flag : command.flags) {
      if (flag.on != nullptr) {
        sub->add_flag(flag.names, options.*flag.on, flag.help);
      } else {
        sub->add_option(flag.names, options.*flag.value, flag.help)->type_name(flag.valueName);
      }
    }
    if (std::string(command.name) == "shell") sub->footer(shellHelp());
    commandOf[sub] = &command;
  }
  // Set last: subcommands made after it would inherit it.
  app.footer(footer);

  // "pelgrin help [COMMAND]" is "pelgrin [COMMAND] --help", as in git.
  std::vector<std::string> words(argv + 1, argv + argc);
  for (auto word = words.begin(); word != words.end(); ++word) {
    if (*word == "--dir" && std::next(word) != words.end()) {
      ++word;  // its value
    } else if (*word == "help") {
      words.erase(word);
      words.emplace_back("--help");
      break;
    } else if (!word->starts_with('-') || *word == "--") {
      break;
    }
  }
  // The forms of a listing may stand before the command as after it, as --json may.
  auto command = words.begin();
  while (command != words.end() && (command->starts_with('-') && *command != "--")) {
    if (*command == "--dir" && std::next(command) != words.end()) ++command;
    ++command;
  }
  if (command != words.end() && *command != "--") {
    std::vector<std::string> moved;
    std::vector<std::string> before;
    for (auto word = words.begin(); word != command; ++word) {
      const bool form = (*word == "--plain" || *word == "-0") &&
                        (word == words.begin() || *std::prev(word) != "--dir");
      (form ? moved : before).push_back(*word);
    }
    if (!moved.empty()) {
      before.push_back(*command);
      before.insert(before.end(), moved.begin(), moved.end());
      before.insert(before.end(), std::next(command), words.end());
      words = std::move(before);
    }
  }
  std::reverse(words.begin(), words.end());  // as CLI11 takes them

  const Command* chosen = nullptr;
  try {
    try {
      app.parse(words);
    } catch (const CLI::ParseError&) {
      const std::vector<CLI::App*> parsed = app.get_subcommands();
      if (!parsed.empty()) chosen = commandOf.at(parsed.front());
      throw;
    }
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, std::cout, std::cerr);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help, std::cout, std::cerr);
  } catch (const CLI::ParseError& error) {
    throw usageError(error, app, chosen);
  }

  if (!options.json) options.columns = terminalColumns(STDOUT_FILENO);
  Printer printer(std::cout, std::cerr, {options.json, options.quiet, false, options.columns});
  if (showVersion) {
    // The component's build record is for those who ask: -v.
    if (!verbose && !options.json) {
      std::cout << "pelgrin " << programVersion << '\n';
    } else {
      printer.versions(programVersion, pelgrin::moduleVersion().value());
    }
    return exit_codes::success;
  }
  if (app.get_subcommands().empty()) throw UsageError{"no command given", "pelgrin --help"};
  chosen = commandOf.at(app.get_subcommands().front());
  if (const CLI::Option* title = app.get_subcommands().front()->get_option_no_throw("--title")) {
    options.titled = title->count() > 0 && title->get_type_size() != 0;
  }
  requireCompatible(options, *chosen);
  options.verbose = verbose;

  std::optional<std::filesystem::path> given;
  if (dirOption->count() > 0) given = directoryOption;
  const auto make = chosen->records ? pelgrin::MakeMissing::yes : pelgrin::MakeMissing::no;
  const std::filesystem::path directory = pelgrin::listDirectory(given, make).value();
  if (verbose) {
    printer.notice("list " + (directory / pelgrin::listFileName).string() + ", library " +
                   pelgrin::modulePath().string());
  }
  Session session(directory, printer);
  Context context{
      session, printer, std::cin, std::cout, std::cerr, options, ::isatty(STDIN_FILENO) == 1};
  context.inputDescriptor = STDIN_FILENO;
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < chosen->parameters.size(); ++i) {
    if (positionals[chosen][i]->count() == 0) continue;
    if (chosen->parameters[i].many) {
      arguments.insert(arguments.end(), rest[chosen].begin(), rest[chosen].end());
    } else {
      arguments.push_back(values[chosen][i]);
    }
  }
  // forget takes one entry, or one of --missing, --excluded and --under.
  if (std::string_view(chosen->name) == "forget") {
    const int sets = int{options.missing} + int{options.excluded} + int{!options.under.empty()};
    if (sets > 1) {
      throw UsageError{"forget takes one of --missing, --excluded and --under",
                       "pelgrin forget --help"};
    }
    if (sets == 1 && !arguments.empty()) {
      throw UsageError{
          "forget takes NUMBER|TITLE or one of --missing, --excluded and --under, "
          "not both",
          "pelgrin forget --help"};
    }
    if (sets == 0 && arguments.empty()) {
      throw UsageError{"forget needs NUMBER|TITLE, or --missing, --excluded or --under FOLDER",
                       "pelgrin forget --help"};
    }
  }
  if (std::string_view(chosen->name) == "service" && !arguments.empty() &&
      arguments.front() != "enable" && arguments.front() != "disable" &&
      arguments.front() != "status") {
    const std::vector<std::string> actions{"enable", "disable", "status"};
    throw UsageError{unknownWord("unknown action", arguments.front(), actions),
                     "pelgrin service --help"};
  }
  chosen->run(context, arguments);

  std::cout.flush();
  if (!std::cout) {
    throw pelgrin::Failure(
        pelgrin::Error{pelgrin::ErrorKind::writeFailed, "standard output", "the stream failed"});
  }
  return context.status;
}

// Set by main before anything else, for the terminate handler: errors as JSON.
bool jsonErrors = false;

// Allocations made before main cannot be caught there (the command table and the parser's
// validators are static objects), nor can a failure inside a function that may not throw. A
// terminate handler, installed before any static object of this program is built, ends the
// program on such an allocation failure with the same line and status as main would.
[[noreturn]] void endOnUncaughtFailure() noexcept {
  if (const std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      const char* line = jsonErrors ? outOfMemoryJson : outOfMemoryText;
      (void)!::write(STDERR_FILENO, line, std::strlen(line));
      ::_exit(exit_codes::failure);
    } catch (...) {
    }
  }
  std::abort();
}

[[gnu::constructor(101)]] void installTerminateHandler() {
  std::set_terminate(endOnUncaughtFailure);
}

// Says why the command failed, in one line; without memory, in the one line that needs none.
int report(const std::exception_ptr& failure, Printer& errors) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const UsageError& usage) {
    try {
      errors.error("usage", usage.reason + " (see '" + usage.help + "')");
    } catch (const std::bad_alloc&) {
      errors.outOfMemory();
    }
    return exit_codes::usage;
  } catch (const pelgrin::Failure& known) {
    try {
      errors.error(known.error());
    } catch (const std::bad_alloc&) {
      errors.outOfMemory();
    }
  } catch (const std::bad_alloc&) {
    errors.outOfMemory();
  } catch (const std::exception& error) {
    try {
      errors.error("unexpected", std::string("unexpected failure: ") + error.what());
    } catch (const std::bad_alloc&) {
      errors.outOfMemory();
    }
  } catch (...) {
    try {
      errors.error("unexpected", "unexpected failure of an unknown kind");
    } catch (const std::bad_alloc&) {
      errors.outOfMemory();
    }
  }
  return exit_codes::failure;
}

// Whether errors are to be JSON: known before the parser has run, so that its own errors are.
bool jsonRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--") return false;
    if (argument == "--json") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Without /dev/null there is nowhere to say why.
  if (!pelgrin::openStandardStreams()) return exit_codes::failure;
  jsonErrors = jsonRequested(argc, argv);
  Options options;
  options.json = jsonErrors;
  Printer errors(std::cout, std::cerr, {options.json, false, false});
  try {
    return run(argc, argv, options);
  } catch (...) {
    return report(std::current_exception(), errors);
  }
}

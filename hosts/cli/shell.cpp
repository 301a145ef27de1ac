// The shell: the list opened once for the whole session, with a change callback that prints
// every change as it is heard, and the command table read line by line. While it waits for a
// line it watches the list too, so that changes by other processes are printed as they happen.
//
// Input is one command a line, fields separated by tabs, so that titles and commands may hold
// spaces: "list", "add<TAB>TITLE<TAB>COMMAND", "show<TAB>URL", ..., "help", "quit".

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/cli/commands.h"
#include "hosts/common/near_miss.h"

namespace pelgrin::cli {
namespace {

using hosts::unknownWord;

// Standard input as a stream that, while it waits for bytes, also waits for the list's change
// descriptor and hands its events to `onChange`.
class WatchingInput : public std::streambuf {
 public:
  WatchingInput(int input, int changes, std::function<void()> onChange)
      : input_(input), changes_(changes), onChange_(std::move(onChange)) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      pollfd watched[] = {{input_, POLLIN, 0}, {changes_, POLLIN, 0}};
      if (::poll(watched, changes_ >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return traits_type::eof();
      }
      if ((watched[1].revents & POLLIN) != 0) onChange_();
      if (watched[0].revents == 0) continue;
      const ssize_t count = ::read(input_, buffer_.data(), buffer_.size());
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) return traits_type::eof();
      setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
      return traits_type::to_int_type(*gptr());
    }
  }

 private:
  int input_;
  int changes_;
  std::function<void()> onChange_;
  std::array<char, 4096> buffer_{};
};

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

// The words of a line typed at a terminal, as a shell reads them: separated by blanks, with
// '...' taken as it is, "..." with \" and \\ inside, and \ before any other character;
// nothing when a quote is left open.
std::optional<std::vector<std::string>> shellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return std::nullopt;
      word.append(line, i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          ++i;
        }
        word += line[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

const Command* shellCommandNamed(const std::string& name) {
  for (const Command& command : commands()) {
    if (command.inShell() && name == command.name) return &command;
  }
  return nullptr;
}

// Takes the command's own options from the front of `fields` into `options`, as the command
// line would: "forget<TAB>--missing", "list<TAB>--plain", "import<TAB>--from<TAB>FILE". A field
// that names none of them ends them, and so does "--", which is dropped. False when an option
// that takes a value has none.
bool takeOptions(const Command& command, std::vector<std::string>& fields, Options& options) {
  // Its names are listed as the parser takes them, "-y,--yes".
  const auto flagNamed = [&](std::string_view field) -> const Flag* {
    for (const Flag& flag : command.flags) {
      for (std::string_view names = flag.names; !names.empty();) {
        const std::size_t comma = std::min(names.find(','), names.size());
        if (names.substr(0, comma) == field) return &flag;
        names.remove_prefix(std::min(comma + 1, names.size()));
      }
    }
    return nullptr;
  };
  auto field = fields.begin();
  for (; field != fields.end(); ++field) {
    if (*field == "--") {
      field = std::next(field);
      break;
    }
    const Flag* flag = flagNamed(*field);
    if (flag == nullptr) break;
    if (flag->on != nullptr) {
      options.*flag->on = true;
    } else if (std::next(field) == fields.end()) {
      return false;
    } else {
      options.*flag->value = *++field;
    }
  }
  fields.erase(fields.begin(), field);
  return true;
}

// Runs one line; a failure becomes an error line and the session carries on.
void runLine(Context& context, const std::string& line) {
  std::vector<std::string> fields;
  if (context.interactive && line.find('\t') == std::string::npos) {
    // A person types words; a script's tabs keep their meaning.
    std::optional<std::vector<std::string>> words = shellWords(line);
    if (!words) {
      context.printer.error("usage", "a quote is left open");
      return;
    }
    if (words->empty()) return;
    fields = std::move(*words);
  } else {
    fields = splitFields(line);
  }
  const Command* command = shellCommandNamed(fields[0]);
  if (command == nullptr) {
    context.printer.error(
        "usage", unknownWord("unknown command", fields[0], offeredCommandNames(&Command::inShell)) +
                     " (try help)");
    return;
  }
  fields.erase(fields.begin());
  // The line's options hold for the line alone.
  const Options sessionOptions = context.options;
  struct Restore {
    Context& context;
    const Options& options;
    ~Restore() { context.options = options; }
  } restore{context, sessionOptions};
  if (!takeOptions(*command, fields, context.options)) {
    context.printer.error("usage", std::string(command->name) + ": an option needs a value");
    return;
  }
  const std::size_t given = fields.size();
  const bool takesMany = !command->parameters.empty() && command->parameters.back().many;
  if (given < command->requiredCount() || (given > command->parameters.size() && !takesMany)) {
    context.printer.error(
        "usage", std::string(command->name) + " takes " + command->synopsis() +
                     (context.interactive ? " (words as in a shell, quoted where they hold "
                                            "blanks)"
                                          : " (fields are separated by tabs)"));
    return;
  }
  try {
    command->run(context, fields);
  } catch (const Failure& failure) {
    context.printer.error(failure.error());
  }
}

}  // namespace

void runShell(Context& context) {
  Printer printer(
      context.out, context.err,
      {context.options.json, context.options.quiet, /*shell=*/true, context.options.columns});
  RecentList& list = context.session.list();
  const bool interactive = context.interactive && !context.options.json;
  list.onChange([&](const std::string& name) {
        printer.changed(name);
        context.out.flush();
      })
      .value();

  // Reading standard input itself, the shell hears other processes' changes while it waits.
  std::optional<WatchingInput> watching;
  std::optional<std::istream> watchedInput;
  if (context.inputDescriptor >= 0) {
    const Result<int> changes = list.changeDescriptor();
    watching.emplace(context.inputDescriptor, changes ? *changes : -1, [&] {
      if (interactive) context.out << '\n';
      (void)list.dispatchChanges();
      if (interactive) context.out << "pelgrin> " << std::flush;
    });
    watchedInput.emplace(&*watching);
  }
  std::istream& in = watchedInput ? *watchedInput : context.in;
  Context shell{context.session,    printer, in, context.out, context.err, context.options,
                context.interactive};

  std::string line;
  while (!shell.stop) {
    if (interactive) context.out << "pelgrin> " << std::flush;
    if (!std::getline(in, line)) break;
    if (!line.empty()) runLine(shell, line);
    context.out.flush();
    context.err.flush();
  }
  if (interactive) context.out << '\n';
}

}  // namespace pelgrin::cli

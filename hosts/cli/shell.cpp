// The shell: one folder opened for the whole session, so that it is the folder the component
// tells of changes, and a change listener on it that prints every notice as it arrives.
//
// Input is one command a line, fields separated by tabs, so that titles and commands may hold
// spaces: "list", "add<TAB>TITLE<TAB>COMMAND", "show<TAB>URL", "help", "quit".
#include <unistd.h>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/cli/commands.h"
#include "hosts/cli/failure.h"

namespace pelgrin::cli {
namespace {

constexpr const char* shellHelp =
    "commands, fields separated by a tab:\n"
    "  list                   the recent documents, newest first\n"
    "  add<TAB>TITLE<TAB>CMD  record a document\n"
    "  show<TAB>URL           the properties of the content at URL\n"
    "  quit                   end the session (so does the end of input)\n";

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

// Keeps a listener registered on a content for as long as it lives.
class Registration {
 public:
  Registration(const Content& content, platform::ObjectRef listener)
      : content_(content), listener_(std::move(listener)) {
    content_.addChangeListener(listener_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { content_.removeChangeListener(listener_); }

 private:
  const Content& content_;
  platform::ObjectRef listener_;
};

}  // namespace

void shellCommand(const Host& host, std::istream& in, std::ostream& out, std::ostream& err,
                  bool json) {
  Printer printer(out, json, /*oneLine=*/true);
  const Content folder = host.bind(folderUrl);
  const host::Made<ChangeReporter> reporter =
      host::make<ChangeReporter, platform::ChangeListener>([&](const std::string& name) {
        printer.changed(name);
        out.flush();
      });
  if (!reporter.object) throw Failure("out of host memory");
  const Registration registration(folder, reporter.ref);
  openFolder(folder);

  const bool interactive = ::isatty(STDIN_FILENO) == 1 && !json;
  std::string line;
  for (;;) {
    if (interactive) out << "pelgrin> " << std::flush;
    if (!std::getline(in, line)) break;
    const std::vector<std::string> fields = splitFields(line);
    const std::string& name = fields[0];
    try {
      if (line.empty()) {
        continue;
      } else if (name == "quit" && fields.size() == 1) {
        break;
      } else if (name == "list" && fields.size() == 1) {
        printer.entries(listEntries(folder));
      } else if (name == "add" && fields.size() == 3) {
        host.record(folder, fields[1], fields[2]);
        printer.done("recorded \"" + fields[1] + "\"");
      } else if (name == "show" && fields.size() == 2) {
        printer.properties(readProperties(host.bind(fields[1])));
      } else if (name == "help" && fields.size() == 1) {
        out << shellHelp;
      } else if (name == "list" || name == "add" || name == "show" || name == "quit") {
        err << "error: wrong number of fields for " << name << " (fields are separated by tabs)\n";
      } else {
        err << "error: unknown command: " << printable(line) << " (try help)\n";
      }
    } catch (const Failure& failure) {
      err << "error: " << failure.what() << '\n';
    }
    out.flush();
    err.flush();
  }
  if (interactive) out << '\n';
}

}  // namespace pelgrin::cli

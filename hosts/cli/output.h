// What the command-line host prints: one JSON document per reply with --json, short aligned
// tables for people otherwise, and TITLE<TAB>COMMAND records for pickers. Tables show control
// characters escaped, so that a title with a line break still takes one line; JSON keeps every
// string exactly as the component gave it.
//
// Replies go to standard output; errors and notices to standard error: one line for people
// ("pelgrin: ..." on the command line, "error: ..." in the shell), one JSON object with --json.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <pelgrin/document_state.h>
#include <pelgrin/error.h>
#include <pelgrin/recent_list.h>
#include <pelgrin/values.h>

#include "hosts/cli/text_escape.h"

namespace pelgrin::cli {

// A title as messages and notices quote it: elided in the middle past 60 columns, so that a long
// title does not flood a terminal (--json gives it whole beside the message).
std::string quotedTitle(std::string_view title);
// At most `limit` bytes of `text`, cut at a character and ended by "..." when cut.
std::string shortened(std::string_view text, std::size_t limit = 80);
// The value for people: true/false, the string, or a record's type name (and its qualifier);
// an array as JSON.
std::string toText(const Value& value);

// The lines that say memory ran out, for people and with --json: constants, so that saying it
// needs no memory.
inline constexpr const char* outOfMemoryText = "pelgrin: out of memory\n";
inline constexpr const char* outOfMemoryJson =
    R"({"error":{"kind":"outOfMemory","message":"out of memory"}})"
    "\n";

struct PrinterStyle {
  bool json = false;
  bool quiet = false;       // no confirmations
  bool shell = false;       // JSON replies one a line; "error: " before an error line
  std::size_t columns = 0;  // tables fit this many columns, their cells elided; 0: whole
};

// A detail of a reply with --json: a text, a count, a yes or no, or a list of texts, by name.
using Detail = std::pair<std::string,
                         std::variant<std::string, std::uint32_t, bool, std::vector<std::string>>>;

class Printer {
 public:
  Printer(std::ostream& out, std::ostream& err, PrinterStyle style)
      : out_(out), err_(err), style_(style) {}

  // Numbered 1, 2, ... down the rows, or by `numbers` (one for each row) when given.
  void entries(const std::vector<ListEntry>& rows, const std::vector<int>& numbers = {});
  // The same, with the documents' states (documentStates) as the caller learned them.
  void entries(const std::vector<ListEntry>& rows, const std::vector<DocumentState>& states,
               const std::vector<int>& numbers = {});
  // TITLE<TAB>COMMAND lines, each field as printable() writes it.
  void plainEntries(const std::vector<ListEntry>& rows);
  // TITLE NUL COMMAND NUL for each entry, each field as exactField() writes it.
  void nulEndedEntries(const std::vector<ListEntry>& rows);
  void properties(const std::vector<Property>& values);
  void catalog(const std::vector<PropertyInfo>& rows);
  void commands(const std::vector<std::string>& names);
  void version(const VersionInfo& record);
  // --version: the program's version and the component library's record.
  void versions(std::string_view program, const VersionInfo& component);
  // A command that changed the list: {"ok":true, ...details, "replaced":[...]}, or the message
  // for people and, on standard error, a notice for each title that now stands for another
  // document. When quiet, the notices alone.
  // Documents it had to leave out are named the same way ("skipped": [...] in JSON, a notice
  // each for people), by their command shortened to a line.
  // So are the documents the list no longer keeps ("pushedOut": [...], a notice each).
  void done(const std::string& message, const std::vector<Detail>& details = {},
            const std::vector<Replacement>& replaced = {},
            const std::vector<SkippedDocument>& skipped = {},
            const std::vector<Document>& pushedOut = {});
  // A reply of several lines for people, each as printable() writes it; with --json as done()
  // gives `details`.
  void doneLines(const std::vector<std::string>& lines, const std::vector<Detail>& details);
  // A document opened: as done() says it, with "recorded" in JSON. When recording it again
  // failed, that failure too: "recordError" in JSON, a line on standard error for people.
  void opened(const ListEntry& entry, const Error* notRecorded);
  // A change notice the shell heard.
  void changed(const std::string& name);
  // Something the program is doing, on standard error: "pelgrin: MESSAGE" for people, with
  // --json {"notice":{"message":MESSAGE,"path":PATH}}. Nothing when quiet.
  void notice(const std::string& message, const std::string& path = {});
  // A failure, on standard error: `kind` names it in JSON ("usage", or an ErrorKind's name).
  void error(std::string_view kind, const std::string& message, const std::string& path = {});
  void error(const Error& failure);
  // That memory ran out, in the one line that needs none.
  void outOfMemory() noexcept;

 private:
  void emit(const std::string& document);
  // `prefix` and `text` as one line, or broken at spaces into lines that fit the terminal.
  std::string fittedLine(const std::string& prefix, const std::string& text) const;

  std::ostream& out_;
  std::ostream& err_;
  PrinterStyle style_;
};

}  // namespace pelgrin::cli

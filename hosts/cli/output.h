// What the command-line host prints: one JSON document per reply with --json, short aligned
// tables for people otherwise. Tables show control characters escaped, so that a title with a
// line break still takes one line; JSON keeps every string exactly as the component gave it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pelgrin/values.h>

namespace pelgrin::cli {

// `text` with control characters written as escapes (\n, \t, \r, \xHH, \u0085), for tables.
std::string printable(std::string_view text);

// The value for people: true/false, the string, or a record's type name (and its qualifier);
// an array as JSON.
std::string toText(const Value& value);

class Printer {
 public:
  // `oneLine`: each JSON document on a line of its own, as the shell replies.
  Printer(std::ostream& out, bool json, bool oneLine = false)
      : out_(out), json_(json), oneLine_(oneLine) {}

  void entries(const std::vector<ListEntry>& rows);
  void properties(const std::vector<Property>& values);
  void catalog(const std::vector<PropertyInfo>& rows);
  void commands(const std::vector<std::string>& names);
  void version(const VersionInfo& record);
  // A command that changed the list: {"ok":true, ...counts} or the message for people.
  void done(const std::string& message,
            const std::vector<std::pair<std::string, std::uint32_t>>& counts = {});
  // A change notice the shell heard.
  void changed(const std::string& name);

 private:
  void emit(const std::string& document);

  std::ostream& out_;
  bool json_;
  bool oneLine_;
};

}  // namespace pelgrin::cli

// What the command-line host prints: one JSON document per reply with --json, short aligned
// tables for people otherwise. Tables show control characters escaped, so that a title with a
// line break still takes one line; JSON keeps every string exactly as the component gave it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <pelgrin/values.h>

namespace pelgrin::cli {

// `text` with control characters written as escapes (\n, \t, \r, \xHH, \u0085), for tables.
std::string printable(std::string_view text);

// The value as JSON: booleans and numbers as such, strings as strings, a content type record as
// the array [typeName, qualifier], arrays element by element; null for a void value.
nlohmann::ordered_json toJson(const Value& value);
// The value for people: true/false, the string, or a record's type name (and its qualifier).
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
  // A command that changed the list: {"ok":true, ...details} or the message for people.
  void done(const std::string& message,
            nlohmann::ordered_json details = nlohmann::ordered_json::object());
  // A change notice the shell heard.
  void changed(const std::string& name);

 private:
  void emit(const nlohmann::ordered_json& document);

  std::ostream& out_;
  bool json_;
  bool oneLine_;
};

}  // namespace pelgrin::cli

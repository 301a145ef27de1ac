// The JSON the command-line host writes: JsonWriter, which writes a document as text as it goes,
// and the shapes of the component's records in it (values, property descriptions, version
// records, errors). Internal to the command-line host.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <pelgrin/error.h>
#include <pelgrin/recent_list.h>
#include <pelgrin/values.h>

namespace pelgrin::cli::detail {

// Writes one JSON document as text, as it goes, laid out as nlohmann's dump lays a document out
// (indented by two, or all on one line). It builds no tree of nlohmann values on purpose:
// destroying an array or object of those allocates, so running out of memory while one is built
// would end the program instead of failing the command. Each string or number is written by
// nlohmann on its own, which allocates nothing when it goes.
class JsonWriter {
 public:
  explicit JsonWriter(bool oneLine) : oneLine_(oneLine) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The name of the object's next member; its value follows.
  void key(std::string_view name) {
    separate();
    text_ += scalar(std::string(name));
    text_ += oneLine_ ? ":" : ": ";
    afterKey_ = true;
  }
  template <class T>
  void value(const T& content) {
    separate();
    text_ += scalar(content);
  }
  void null() {
    separate();
    text_ += "null";
  }
  template <class T>
  void member(std::string_view name, const T& content) {
    key(name);
    value(content);
  }

  std::string text() && { return std::move(text_); }

 private:
  // What stands between a value and the one before it: a comma unless it is the first, then a
  // line break; nothing between a key and its value.
  void separate() {
    if (std::exchange(afterKey_, false) || levels_.empty()) return;
    if (levels_.back()) text_ += ',';
    levels_.back() = true;
    newLine();
  }
  void open(char bracket) {
    separate();
    text_ += bracket;
    levels_.push_back(false);
  }
  void close(char bracket) {
    const bool any = levels_.back();
    levels_.pop_back();
    if (any) newLine();
    text_ += bracket;
  }
  void newLine() {
    if (oneLine_) return;
    text_ += '\n';
    text_.append(2 * levels_.size(), ' ');
  }
  template <class T>
  static std::string scalar(const T& value) {
    // The component hands out valid UTF-8 only; `replace` keeps a stray byte from throwing.
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  std::string text_;
  bool oneLine_;
  std::vector<bool> levels_;  // for each array or object open: whether it holds a value yet
  bool afterKey_ = false;
};

void writePropertyInfo(JsonWriter& writer, const PropertyInfo& info);
// The value as JSON: booleans and numbers as such, strings as strings, a content type as its
// type name (with "; " and the second string when that is not empty), the shape it has in list
// too; arrays element by element; null for a void value.
void writeValue(JsonWriter& writer, const Value& value);
// A version record's fields by name, in the record's order.
std::vector<std::pair<const char*, std::string>> fieldsOf(const VersionInfo& record);
void writeVersion(JsonWriter& writer, const VersionInfo& record);
// An error as {"kind":KIND,"message":MESSAGE,"path":PATH}, the path only when there is one.
void writeError(JsonWriter& writer, std::string_view kind, const std::string& message,
                const std::string& path);
void writeError(JsonWriter& writer, const Error& failure);

}  // namespace pelgrin::cli::detail

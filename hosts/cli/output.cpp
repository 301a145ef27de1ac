// Rendering replies as JSON documents or as aligned tables.
#include "hosts/cli/output.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include <pelgrin/document_state.h>
#include <pelgrin/documents.h>

#include "hosts/cli/display_width.h"

namespace pelgrin::cli {
namespace {

std::string hexEscape(const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The widths of a table's columns narrowed, the widest first, until a row fits `columns`; none
// narrower than its `least`.
std::vector<std::size_t> fitted(std::vector<std::size_t> widths,
                                const std::vector<std::size_t>& least, std::size_t columns) {
  std::size_t total = 2 * (widths.size() - 1);
  for (const std::size_t width : widths) total += width;
  while (total > columns) {
    std::size_t widest = widths.size();
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] > std::max<std::size_t>(least[i], 1) &&
          (widest == widths.size() || widths[i] > widths[widest])) {
        widest = i;
      }
    }
    if (widest == widths.size()) break;
    --widths[widest];
    --total;
  }
  return widths;
}

// Rows of cells aligned in columns. A cell may end in a mark ("  (not found)") that is never
// cut: its text gives way instead. One column may be marked as the first to give way: it is left
// out when it would not fit whole beside the others, each kept to `roomy` columns at least.
class Table {
 public:
  explicit Table(std::vector<std::string> header) {
    rows_.emplace_back();
    for (std::string& cell : header) rows_.back().push_back({std::move(cell), {}});
  }
  void add(std::vector<std::string> row, std::string_view mark = {}, std::size_t markedColumn = 0) {
    std::vector<Cell> cells;
    for (std::string& cell : row) cells.push_back({printable(cell), {}});
    if (!mark.empty()) cells.at(markedColumn).mark = mark;
    rows_.push_back(std::move(cells));
  }
  void yieldingColumn(std::size_t column) { yielding_ = column; }

  // Aligned by what a terminal shows; with `columns`, each row fits them, its cells elided.
  void print(std::ostream& out, std::size_t columns) {
    if (columns > 0 && yielding_ && !yieldingFits(columns)) {
      for (auto& row : rows_) {
        if (*yielding_ < row.size()) row.erase(row.begin() + static_cast<long>(*yielding_));
      }
    }
    std::vector<std::size_t> widths = naturalWidths();
    if (columns > 0) widths = fitted(std::move(widths), leastWidths(), columns);
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::size_t markWidth = displayWidth(row[i].mark);
        const std::string cell =
            elided(row[i].text, widths[i] > markWidth ? widths[i] - markWidth : 1) + row[i].mark;
        line += cell;
        if (i + 1 < row.size()) {
          line.append(widths[i] > displayWidth(cell) ? widths[i] - displayWidth(cell) + 2 : 2, ' ');
        }
      }
      out << line << '\n';
    }
  }

 private:
  struct Cell {
    std::string text;
    std::string mark;
  };

  std::vector<std::size_t> naturalWidths() const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
      widths.resize(std::max(widths.size(), row.size()));
      for (std::size_t i = 0; i < row.size(); ++i) {
        widths[i] = std::max(widths[i], displayWidth(row[i].text) + displayWidth(row[i].mark));
      }
    }
    return widths;
  }
  // A column holding a mark keeps it whole, and a character of its text before it.
  std::vector<std::size_t> leastWidths() const {
    std::vector<std::size_t> least(naturalWidths().size(), 1);
    for (const auto& row : rows_) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i].mark.empty()) least[i] = std::max(least[i], displayWidth(row[i].mark) + 2);
      }
    }
    return least;
  }
  bool yieldingFits(std::size_t columns) const {
    constexpr std::size_t roomy = 24;
    const std::vector<std::size_t> widths = naturalWidths();
    std::size_t total = widths.empty() ? 0 : 2 * (widths.size() - 1);
    for (std::size_t i = 0; i < widths.size(); ++i) {
      total += i == *yielding_ ? widths[i] : std::min(widths[i], roomy);
    }
    return total <= columns;
  }

  std::vector<std::vector<Cell>> rows_;
  std::optional<std::size_t> yielding_;
};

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

void writePropertyInfo(JsonWriter& writer, const PropertyInfo& info) {
  writer.beginObject();
  writer.member("name", info.name);
  writer.member("handle", info.handle);
  writer.member("type", info.type);
  writer.member("attributes", info.attributes);
  writer.endObject();
}

// The value as JSON: booleans and numbers as such, strings as strings, a content type as its
// type name (with "; " and the second string when that is not empty), the shape it has in list
// too; arrays element by element; null for a void value.
void writeValue(JsonWriter& writer, const Value& value) {
  std::visit(
      [&writer](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          writer.null();
        } else if constexpr (std::is_same_v<T, ContentType>) {
          writer.value(content.qualifier.empty() ? content.typeName
                                                 : content.typeName + "; " + content.qualifier);
        } else if constexpr (std::is_same_v<T, PropertyInfo>) {
          writePropertyInfo(writer, content);
        } else if constexpr (std::is_same_v<T, Value::Array>) {
          writer.beginArray();
          for (const Value& element : content) writeValue(writer, element);
          writer.endArray();
        } else {
          writer.value(content);
        }
      },
      value.content);
}

std::vector<std::pair<const char*, std::string>> fieldsOf(const VersionInfo& record) {
  return {{"buildTime", record.buildTime},
          {"buildDate", record.buildDate},
          {"versionNumber", record.versionNumber},
          {"versionLetter", record.versionLetter},
          {"buildNumber", record.buildNumber}};
}

void writeVersion(JsonWriter& writer, const VersionInfo& record) {
  writer.beginObject();
  for (const auto& [name, value] : fieldsOf(record)) writer.member(name, value);
  writer.endObject();
}

// An error as {"kind":KIND,"message":MESSAGE,"path":PATH}, the path only when there is one.
void writeError(JsonWriter& writer, std::string_view kind, const std::string& message,
                const std::string& path) {
  writer.beginObject();
  writer.member("kind", std::string(kind));
  writer.member("message", message);
  if (!path.empty()) writer.member("path", path);
  writer.endObject();
}

void writeError(JsonWriter& writer, const Error& failure) {
  writeError(writer, nameOf(failure.kind), failure.message(), failure.path);
}

// A command as people recognise it: a local file's URI as its path, decoded; anything else as
// it is.
std::string shownCommand(const std::string& command) {
  if (!command.starts_with("file:")) return command;
  const std::optional<std::filesystem::path> path = localFileOf(command);
  return path ? path->string() : command;
}

// What a title in the table says of a document that cannot be opened.
std::string_view stateMark(DocumentState state) {
  if (state == DocumentState::gone) return "  (not found)";
  return isUnavailable(state) ? "  (unavailable)" : "";
}

}  // namespace

namespace {

// The length of the bidirectional formatting character at the start of `text` (U+061C,
// U+200E-U+200F, U+202A-U+202E, U+2066-U+2069), or 0. They reorder what a terminal shows after
// them, so that a title could make another look like something else.
std::size_t bidiControlAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (text.size() < 3 || byte(0) != 0xE2) return 0;
  if (byte(1) == 0x80 &&
      ((byte(2) >= 0x8E && byte(2) <= 0x8F) || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 3;
  }
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
  return 0;
}

// The code point of the UTF-8 sequence of `length` bytes at the start of `text`.
unsigned codePoint(std::string_view text, std::size_t length) {
  unsigned point = static_cast<unsigned char>(text[0]) & (length == 2 ? 0x1F : 0x0F);
  for (std::size_t i = 1; i < length; ++i) {
    point = point << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return point;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number that `digits` hex digits at `text[at]` spell, or -1.
long hexNumber(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  long number = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    number = number * 16 + digit;
  }
  return number;
}

void appendUtf8(std::string& text, unsigned point) {
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | point >> 6);
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | point >> 12);
    text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::string printable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      result += "\\\\";
    } else if (byte == '\n') {
      result += "\\n";
    } else if (byte == '\t') {
      result += "\\t";
    } else if (byte == '\r') {
      result += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      result += hexEscape("\\x%02X", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls; some terminals act on them.
      result += hexEscape("\\u%04X", static_cast<unsigned char>(text[++i]));
    } else if (const std::size_t length = bidiControlAt(text.substr(i)); length > 0) {
      result += hexEscape("\\u%04X", codePoint(text.substr(i), length));
      i += length - 1;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string exactField(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      result += "\\\\";
    } else if (c == '\0') {
      result += "\\x00";
    } else {
      result += c;
    }
  }
  return result;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        result += '\\';
        break;
      case 'n':
        result += '\n';
        break;
      case 't':
        result += '\t';
        break;
      case 'r':
        result += '\r';
        break;
      case 'x': {
        const long byte = hexNumber(text, i + 1, 2);
        if (byte < 0) return std::nullopt;
        result += static_cast<char>(byte);
        i += 2;
        break;
      }
      case 'u': {
        const long point = hexNumber(text, i + 1, 4);
        if (point < 0 || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
        appendUtf8(result, static_cast<unsigned>(point));
        i += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return result;
}

std::string toText(const Value& value) {
  if (const bool* flag = value.get<bool>()) return *flag ? "true" : "false";
  if (const std::string* text = value.get<std::string>()) return *text;
  if (const ContentType* type = value.get<ContentType>()) {
    std::string text = type->typeName;
    if (!type->qualifier.empty()) text += " (" + type->qualifier + ")";
    return text;
  }
  if (value.isVoid()) return "(none)";
  JsonWriter writer(/*oneLine=*/true);
  writeValue(writer, value);
  return std::move(writer).text();
}

void Printer::emit(const std::string& document) {
  out_ << document << '\n';
}

void Printer::plainEntries(const std::vector<ListEntry>& rows) {
  for (const ListEntry& row : rows) {
    out_ << printable(row.title) << '\t' << printable(row.command) << '\n';
  }
}

void Printer::nulEndedEntries(const std::vector<ListEntry>& rows) {
  for (const ListEntry& row : rows) {
    out_ << exactField(row.title) << '\0' << exactField(row.command) << '\0';
  }
}

void Printer::entries(const std::vector<ListEntry>& rows, const std::vector<int>& numbers) {
  entries(rows, documentStates(rows), numbers);
}

void Printer::entries(const std::vector<ListEntry>& rows, const std::vector<DocumentState>& states,
                      const std::vector<int>& numbers) {
  const auto number = [&](int rank) { return numbers.empty() ? rank : numbers.at(rank - 1); };
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writer.beginArray();
    int rank = 0;
    for (const ListEntry& row : rows) {
      const DocumentState state = states[static_cast<std::size_t>(rank)];
      writer.beginObject();
      writer.member("rank", number(++rank));
      writer.member("position", row.position);
      writer.member("url", row.url);
      writer.member("title", row.title);
      writer.member("command", row.command);
      writer.member("contentType", row.contentType);
      writer.member("missing", state == DocumentState::gone);
      writer.member("state", stateName(state));
      writer.endObject();
    }
    writer.endArray();
    emit(std::move(writer).text());
    return;
  }
  if (rows.empty()) {
    out_ << "no recent documents\n";
    return;
  }
  Table table({"#", "TITLE", "COMMAND", "TYPE"});
  table.yieldingColumn(3);
  int rank = 0;
  for (const ListEntry& row : rows) {
    const DocumentState state = states[static_cast<std::size_t>(rank)];
    table.add(
        {std::to_string(number(++rank)), row.title, shownCommand(row.command), row.contentType},
        stateMark(state), 1);
  }
  table.print(out_, style_.columns);
}

void Printer::properties(const std::vector<Property>& values) {
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writer.beginObject();
    for (const Property& property : values) {
      writer.key(property.name);
      writeValue(writer, property.value);
    }
    writer.endObject();
    emit(std::move(writer).text());
    return;
  }
  Table table({"PROPERTY", "VALUE"});
  for (const Property& property : values) table.add({property.name, toText(property.value)});
  table.print(out_, style_.columns);
}

void Printer::catalog(const std::vector<PropertyInfo>& rows) {
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writer.beginArray();
    for (const PropertyInfo& row : rows) writePropertyInfo(writer, row);
    writer.endArray();
    emit(std::move(writer).text());
    return;
  }
  Table table({"NAME", "HANDLE", "TYPE", "ATTRIBUTES"});
  for (const PropertyInfo& row : rows) {
    table.add({row.name, std::to_string(row.handle), row.type, std::to_string(row.attributes)});
  }
  table.print(out_, style_.columns);
}

void Printer::commands(const std::vector<std::string>& names) {
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writer.beginArray();
    for (const std::string& name : names) writer.value(name);
    writer.endArray();
    emit(std::move(writer).text());
    return;
  }
  for (const std::string& name : names) out_ << printable(name) << '\n';
}

void Printer::version(const VersionInfo& record) {
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writeVersion(writer, record);
    emit(std::move(writer).text());
    return;
  }
  Table table({"FIELD", "VALUE"});
  for (const auto& [name, value] : fieldsOf(record)) table.add({name, value});
  table.print(out_, style_.columns);
}

void Printer::versions(std::string_view program, const VersionInfo& component) {
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writer.beginObject();
    writer.member("program", std::string(program));
    writer.key("component");
    writeVersion(writer, component);
    writer.endObject();
    emit(std::move(writer).text());
    return;
  }
  out_ << "pelgrin " << program << "\ncomponent "
       << printable(component.versionNumber + component.versionLetter) << ", build "
       << printable(component.buildNumber) << " of "
       << printable(component.buildDate + " " + component.buildTime) << '\n';
}

std::string quotedTitle(std::string_view title) {
  // Appended, not added up: GCC 12's Release build warns of an overlapping copy in "\"" + text.
  std::string quoted(1, '"');
  quoted += elided(title, 60);
  quoted += '"';
  return quoted;
}

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

void Printer::done(const std::string& message, const std::vector<Detail>& details,
                   const std::vector<Replacement>& replaced,
                   const std::vector<SkippedDocument>& skipped,
                   const std::vector<Document>& pushedOut) {
  if (style_.json) {
    if (style_.quiet) return;
    JsonWriter writer(style_.shell);
    writer.beginObject();
    writer.member("ok", true);
    for (const auto& [name, detail] : details) {
      writer.key(name);
      std::visit(
          [&writer](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::vector<std::string>>) {
              writer.beginArray();
              for (const std::string& item : value) writer.value(item);
              writer.endArray();
            } else {
              writer.value(value);
            }
          },
          detail);
    }
    if (!replaced.empty()) {
      writer.key("replaced");
      writer.beginArray();
      for (const Replacement& replacement : replaced) {
        writer.beginObject();
        writer.member("title", replacement.title);
        writer.member("was", replacement.previousCommand);
        writer.endObject();
      }
      writer.endArray();
    }
    if (!skipped.empty()) {
      writer.key("skipped");
      writer.beginArray();
      for (const SkippedDocument& document : skipped) {
        writer.beginObject();
        writer.member("command", shortened(document.document.command));
        writer.member("reason", document.error.message());
        writer.endObject();
      }
      writer.endArray();
    }
    if (!pushedOut.empty()) {
      writer.key("pushedOut");
      writer.beginArray();
      for (const Document& document : pushedOut) {
        writer.beginObject();
        writer.member("title", document.title);
        writer.member("command", document.command);
        writer.endObject();
      }
      writer.endArray();
    }
    writer.endObject();
    emit(std::move(writer).text());
    return;
  }
  const std::string prefix = style_.shell ? "" : "pelgrin: ";
  for (const SkippedDocument& document : skipped) {
    err_ << fittedLine(prefix, printable("skipped " + shortened(document.document.command) + ": " +
                                         document.error.message()));
  }
  // Titles are the list's keys, so two documents of one name replace each other: say so.
  for (const Replacement& replacement : replaced) {
    err_ << fittedLine(prefix, printable("replaced " + quotedTitle(replacement.title) + " (was " +
                                         shortened(replacement.previousCommand) + ")"));
  }
  // The list keeps nine: say which documents made room.
  for (const Document& document : pushedOut) {
    err_ << fittedLine(prefix, printable("pushed out " + quotedTitle(document.title) +
                                         " (the list keeps the nine newest)"));
  }
  if (!style_.quiet) out_ << printable(message) << '\n';
}

void Printer::doneLines(const std::vector<std::string>& lines, const std::vector<Detail>& details) {
  if (style_.json) return done({}, details);
  if (style_.quiet) return;
  for (const std::string& line : lines) out_ << printable(line) << '\n';
}

void Printer::opened(const ListEntry& entry, const Error* notRecorded) {
  const std::string message = "opened " + quotedTitle(entry.title);
  if (!style_.json) {
    done(message);
    if (notRecorded != nullptr) {
      err_ << (style_.shell ? "error: " : "pelgrin: ")
           << printable(message + " but could not record it: " + notRecorded->message()) << '\n';
    }
    return;
  }
  JsonWriter writer(style_.shell);
  writer.beginObject();
  writer.member("ok", true);
  writer.member("title", entry.title);
  writer.member("command", entry.command);
  writer.member("recorded", notRecorded == nullptr);
  if (notRecorded != nullptr) {
    writer.key("recordError");
    writeError(writer, *notRecorded);
  }
  writer.endObject();
  // Quiet or not, a failure to record is said.
  if (!style_.quiet || notRecorded != nullptr) emit(std::move(writer).text());
}

void Printer::notice(const std::string& message, const std::string& path) {
  if (style_.quiet) return;
  if (style_.json) {
    JsonWriter writer(/*oneLine=*/true);
    writer.beginObject();
    writer.key("notice");
    writer.beginObject();
    writer.member("message", message);
    if (!path.empty()) writer.member("path", path);
    writer.endObject();
    writer.endObject();
    err_ << std::move(writer).text() << std::endl;
    return;
  }
  err_ << fittedLine("pelgrin: ", printable(message)) << std::flush;
}

std::string Printer::fittedLine(const std::string& prefix, const std::string& text) const {
  if (style_.columns == 0 || displayWidth(prefix) + displayWidth(text) <= style_.columns) {
    return prefix + text + '\n';
  }
  return wrapped(prefix + text, style_.columns, "  ");
}

void Printer::changed(const std::string& name) {
  if (style_.json) {
    JsonWriter writer(style_.shell);
    writer.beginObject();
    writer.member("changed", name);
    writer.endObject();
    emit(std::move(writer).text());
    return;
  }
  out_ << "the list changed\n";
}

void Printer::error(std::string_view kind, const std::string& message, const std::string& path) {
  if (style_.json) {
    JsonWriter writer(/*oneLine=*/true);
    writer.beginObject();
    writer.key("error");
    writeError(writer, kind, message, path);
    writer.endObject();
    err_ << std::move(writer).text() << '\n';
    return;
  }
  err_ << (style_.shell ? "error: " : "pelgrin: ") << printable(message) << '\n';
}

void Printer::error(const Error& failure) {
  if (failure.kind == ErrorKind::outOfMemory) {
    outOfMemory();
    return;
  }
  error(nameOf(failure.kind), failure.message(), failure.path);
}

void Printer::outOfMemory() noexcept {
  try {
    if (style_.json) {
      err_ << outOfMemoryJson;
    } else if (style_.shell) {
      err_ << "error: out of memory\n";
    } else {
      err_ << outOfMemoryText;
    }
  } catch (...) {
  }
}

}  // namespace pelgrin::cli

// Rendering replies as JSON documents or as aligned tables.
#include "hosts/cli/output.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>
#include <variant>

#include <pelgrin/document_state.h>
#include <pelgrin/documents.h>

#include "hosts/cli/display_width.h"
#include "hosts/cli/json_writer.h"
#include "hosts/cli/table.h"

namespace pelgrin::cli {
namespace {

using detail::fieldsOf;
using detail::JsonWriter;
using detail::Table;
using detail::writeError;
using detail::writePropertyInfo;
using detail::writeValue;
using detail::writeVersion;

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

// Rendering replies as JSON documents or as aligned tables.
#include "hosts/cli/output.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <type_traits>

namespace pelgrin::cli {
namespace {

using json = nlohmann::ordered_json;

std::string hexEscape(const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Columns are aligned by code points: near enough for people, with no locale to depend on.
std::size_t displayWidth(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void add(std::vector<std::string> row) {
    for (std::string& cell : row) cell = printable(cell);
    rows_.push_back(std::move(row));
  }
  void print(std::ostream& out) const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
      widths.resize(std::max(widths.size(), row.size()));
      for (std::size_t i = 0; i < row.size(); ++i) {
        widths[i] = std::max(widths[i], displayWidth(row[i]));
      }
    }
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size()) line.append(widths[i] - displayWidth(row[i]) + 2, ' ');
      }
      out << line << '\n';
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::string printable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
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
    } else {
      result += text[i];
    }
  }
  return result;
}

json toJson(const Value& value) {
  return std::visit(
      [](const auto& content) -> json {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, ContentType>) {
          return json::array({content.typeName, content.qualifier});
        } else if constexpr (std::is_same_v<T, PropertyInfo>) {
          return json{{"name", content.name},
                      {"handle", content.handle},
                      {"type", content.type},
                      {"attributes", content.attributes}};
        } else if constexpr (std::is_same_v<T, Value::Array>) {
          json elements = json::array();
          for (const Value& element : content) elements.push_back(toJson(element));
          return elements;
        } else {
          return content;
        }
      },
      value.content);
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
  return toJson(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

void Printer::emit(const json& document) {
  // The component hands out valid UTF-8 only; `replace` keeps a stray byte from throwing.
  out_ << document.dump(oneLine_ ? -1 : 2, ' ', false, json::error_handler_t::replace) << '\n';
}

void Printer::entries(const std::vector<ListEntry>& rows) {
  if (json_) {
    json list = json::array();
    for (const ListEntry& row : rows) {
      list.push_back({{"position", row.position},
                      {"url", row.url},
                      {"title", row.title},
                      {"command", row.command},
                      {"contentType", row.contentType}});
    }
    emit(list);
    return;
  }
  if (rows.empty()) {
    out_ << "no recent documents\n";
    return;
  }
  Table table({"#", "TITLE", "COMMAND", "TYPE"});
  for (const ListEntry& row : rows) {
    table.add({std::to_string(row.position), row.title, row.command, row.contentType});
  }
  table.print(out_);
}

void Printer::properties(const std::vector<Property>& values) {
  if (json_) {
    json object = json::object();
    for (const Property& property : values) object[property.name] = toJson(property.value);
    emit(object);
    return;
  }
  Table table({"PROPERTY", "VALUE"});
  for (const Property& property : values) table.add({property.name, toText(property.value)});
  table.print(out_);
}

void Printer::catalog(const std::vector<PropertyInfo>& rows) {
  if (json_) {
    json list = json::array();
    for (const PropertyInfo& row : rows) {
      list.push_back({{"name", row.name},
                      {"handle", row.handle},
                      {"type", row.type},
                      {"attributes", row.attributes}});
    }
    emit(list);
    return;
  }
  Table table({"NAME", "HANDLE", "TYPE", "ATTRIBUTES"});
  for (const PropertyInfo& row : rows) {
    table.add({row.name, std::to_string(row.handle), row.type, std::to_string(row.attributes)});
  }
  table.print(out_);
}

void Printer::commands(const std::vector<std::string>& names) {
  if (json_) {
    emit(json(names));
    return;
  }
  for (const std::string& name : names) out_ << printable(name) << '\n';
}

void Printer::version(const VersionInfo& record) {
  const std::pair<const char*, const std::string&> fields[] = {
      {"buildTime", record.buildTime},         {"buildDate", record.buildDate},
      {"versionNumber", record.versionNumber}, {"versionLetter", record.versionLetter},
      {"buildNumber", record.buildNumber},
  };
  if (json_) {
    json object = json::object();
    for (const auto& [name, value] : fields) object[name] = value;
    emit(object);
    return;
  }
  Table table({"FIELD", "VALUE"});
  for (const auto& [name, value] : fields) table.add({name, value});
  table.print(out_);
}

void Printer::done(const std::string& message, json details) {
  if (json_) {
    json reply = {{"ok", true}};
    reply.update(details);
    emit(reply);
    return;
  }
  out_ << printable(message) << '\n';
}

void Printer::changed(const std::string& name) {
  if (json_) {
    emit({{"changed", name}});
    return;
  }
  out_ << "changed: " << printable(name) << '\n';
}

}  // namespace pelgrin::cli

// The component's records written as JSON.
#include "hosts/cli/json_writer.h"

#include <type_traits>
#include <variant>

namespace pelgrin::cli::detail {

void writePropertyInfo(JsonWriter& writer, const PropertyInfo& info) {
  writer.beginObject();
  writer.member("name", info.name);
  writer.member("handle", info.handle);
  writer.member("type", info.type);
  writer.member("attributes", info.attributes);
  writer.endObject();
}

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

}  // namespace pelgrin::cli::detail

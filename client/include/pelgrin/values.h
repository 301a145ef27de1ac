// What the component tells a host, as plain values that own their text (UTF-8): the entries of
// the list, property values, the property catalog and the version record.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pelgrin {

// One document of the list, as the folder's child at `position` (0 is the oldest).
struct ListEntry {
  int position = -1;
  std::string url;  // the content URL of the entry: the folder URL, "/" and the position
  std::string title;
  std::string command;      // what opens the document
  std::string contentType;  // its MIME type name

  friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

// A content type: its type name and a second string that qualifies it.
struct ContentType {
  std::string typeName;
  std::string qualifier;

  friend bool operator==(const ContentType&, const ContentType&) = default;
};

// One property as the catalog describes it.
struct PropertyInfo {
  std::string name;
  std::int32_t handle = 0;
  std::string type;  // the runtime's type name: "string", "boolean", ...
  std::uint16_t attributes = 0;

  friend bool operator==(const PropertyInfo&, const PropertyInfo&) = default;
};

// A property value: nothing (the component gave a void value), a boolean, a number, a string, a
// content type, a property description, or an array of values.
struct Value {
  using Array = std::vector<Value>;
  std::variant<std::monostate, bool, std::int32_t, std::string, ContentType, PropertyInfo, Array>
      content;

  bool isVoid() const noexcept { return content.index() == 0; }
  // The value when it holds a T, else null.
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&content);
  }
  friend bool operator==(const Value&, const Value&) = default;
};

struct Property {
  std::string name;
  Value value;
};

// The component library's version record, field by field.
struct VersionInfo {
  std::string buildTime;      // "hh:mm:ss"
  std::string buildDate;      // "Mmm dd yyyy"
  std::string versionNumber;  // decimal
  std::string versionLetter;  // one letter
  std::string buildNumber;    // decimal
};

}  // namespace pelgrin

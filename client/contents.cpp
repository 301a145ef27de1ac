// Contents, listeners and the folder operations built from them.
#include "client/contents.h"

#include <charconv>

#include <pelgrin/error.h>
#include <pelgrin/names.h>

#include "platform/records.h"
#include "platform/service_directory.h"
#include "platform/types.h"
#include "platform/value_array.h"
#include "platform/wide_string.h"

namespace pelgrin::client {
namespace {

Failure componentFailure(const std::string& reason) {
  return Failure(Error{ErrorKind::componentFailed, "", reason});
}

platform::ObjectRef requireInterface(const platform::ObjectRef& object, platform::InterfaceId id,
                                     const char* what) {
  platform::ObjectRef found = object.query(id);
  if (!found) throw componentFailure(std::string("the component's content offers no ") + what);
  return found;
}

// The name of a content type value: a record's type name, or a plain string.
std::string contentTypeName(const platform::AnyValue& value) {
  if (const auto* record = value.contentTypeRecord()) return utf8(record->typeName);
  if (const auto* text = value.string()) return utf8(*text);
  return {};
}

std::string stringProperty(const Content& content, std::string_view name) {
  const platform::AnyValue value = content.property(name);
  const platform::WideString* text = value.string();
  return text != nullptr ? utf8(*text) : std::string();
}

int positionOf(std::string_view child) {
  int position = -1;
  const auto [end, error] = std::from_chars(child.data(), child.data() + child.size(), position);
  return error == std::errc() && end == child.data() + child.size() ? position : -1;
}

PropertyInfo infoOf(const platform::PropertyDescriptor& descriptor) {
  return PropertyInfo{utf8(descriptor.name()), descriptor.handle(),
                      std::string(descriptor.type().name()), descriptor.attributes()};
}

// A listener made in host memory; Failure when none is left.
template <class T, class I>
host::Made<T> makeListener() {
  host::Made<T> made = host::make<T, I>();
  if (!made.object) throw Failure(Error{ErrorKind::outOfMemory, "", "out of host memory"});
  return made;
}

}  // namespace

platform::WideString wide(std::string_view utf8) {
  return platform::WideString(platform::fromUtf8(utf8));
}

std::string utf8(const platform::WideString& text) {
  return platform::toUtf8(text.view());
}

Value valueOf(const platform::AnyValue& value) {
  if (const bool* flag = value.boolean()) return Value{*flag};
  if (const std::int32_t* number = value.int32()) return Value{*number};
  if (const platform::WideString* text = value.string()) return Value{utf8(*text)};
  if (const platform::ContentTypeRecord* record = value.contentTypeRecord()) {
    return Value{ContentType{utf8(record->typeName), utf8(record->qualifier)}};
  }
  if (const platform::PropertyDescriptor* descriptor = value.propertyDescriptor()) {
    return Value{infoOf(*descriptor)};
  }
  if (const platform::ValueArray* array = value.array()) {
    Value::Array elements;
    for (std::uint32_t i = 0; i < array->size(); ++i) elements.push_back(valueOf(array->at(i)));
    return Value{std::move(elements)};
  }
  return Value{};
}

Content::Content(std::string_view url) {
  object_ = platform::createInstanceByName(platform::WideString(serviceName));
  if (!object_)
    // A library that ran out of memory while it loaded stays loaded but registers nothing.
    throw componentFailure(
        "the service directory made no content (is the library ours? did it run out of memory "
        "while loading?)");
  binding_ = requireInterface(object_, platform::contentAccessId(), "ContentAccess");
  commands_ = requireInterface(object_, platform::commandAccessId(), "CommandAccess");
  properties_ = requireInterface(object_, platform::PropertyAccess::id, "PropertyAccess");
  // The first word is the host's to pass and the content's to ignore.
  binding_.as<platform::ContentAccess>()->attachUrl(0, wide(url));
}

platform::AnyValue Content::property(std::string_view name) const {
  return properties_.as<platform::PropertyAccess>()->propertyValue(wide(name));
}

void Content::runCommand(std::u16string_view name, const platform::AnyValue& argument,
                         const platform::ObjectRef& listener) const {
  commands_.as<platform::CommandAccess>()->runCommand(platform::WideString(name), argument,
                                                      listener);
}

std::vector<std::string> Content::commandNames() const {
  const platform::ValueArray names = commands_.as<platform::CommandAccess>()->commandNames();
  std::vector<std::string> result;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    if (const platform::WideString* name = names.at(i).string()) result.push_back(utf8(*name));
  }
  return result;
}

std::vector<PropertyInfo> Content::catalog() const {
  const platform::ObjectRef reference =
      properties_.as<platform::PropertyAccess>()->propertyCatalog();
  // Ask for the catalog's interface by id rather than trust the reference's type.
  const platform::ObjectRef catalog = reference.query(platform::PropertyCatalog::id);
  if (!catalog) throw componentFailure("the component's content offers no property catalog");
  const platform::ValueArray all = catalog.as<platform::PropertyCatalog>()->allProperties();
  std::vector<PropertyInfo> rows;
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    if (const platform::PropertyDescriptor* descriptor = all.at(i).propertyDescriptor()) {
      rows.push_back(infoOf(*descriptor));
    }
  }
  return rows;
}

void Content::addChangeListener(const platform::ObjectRef& listener) const {
  properties_.as<platform::PropertyAccess>()->addChangeListener(platform::WideString(), listener);
}

void Content::removeChangeListener(const platform::ObjectRef& listener) const {
  properties_.as<platform::PropertyAccess>()->removeChangeListener(platform::WideString(),
                                                                   listener);
}

// The component calls these from inside its own code: nothing may be thrown back into it.
void CommandCollector::commandStarted(const platform::CommandNotice* /*notice*/) {}

void CommandCollector::commandFinished(const platform::CommandNotice* /*notice*/) {
  finished = true;
}

void CommandCollector::commandFailed(const platform::CommandNotice* /*notice*/) {
  failed = true;
}

void CommandCollector::childFound(const platform::CommandNotice* /*notice*/, std::int32_t /*kind*/,
                                  const platform::WideString* name) {
  if (name == nullptr) return;
  try {
    children.push_back(utf8(*name));
  } catch (...) {
    childLost = true;
  }
}

void ChangeRelay::sourceDisposing(const platform::ObjectRef* /*source*/) {}

void ChangeRelay::propertyChanged(const platform::ChangeRecord* record) {
  if (record == nullptr || !callback) return;
  try {
    callback(utf8(record->name()));
  } catch (...) {
  }
}

std::vector<std::string> openFolder(const Content& folder) {
  const host::Made<CommandCollector> collector =
      makeListener<CommandCollector, platform::CommandListener>();
  folder.runCommand(u"open", platform::AnyValue(), collector.ref);
  if (!collector.object->finished || collector.object->failed) {
    throw componentFailure("the folder could not be opened");
  }
  if (collector.object->childLost) throw std::bad_alloc();
  return std::move(collector.object->children);
}

void appendEntry(const Content& folder, std::string_view title, std::string_view command) {
  const platform::TypeRef stringType = platform::typeRefOf(platform::stringType());
  const platform::ValueArray entry(stringType, {platform::AnyValue::ofString(wide(title)),
                                                platform::AnyValue::ofString(wide(command))});
  folder.runCommand(u"appendEntry", platform::AnyValue::ofArray(entry), platform::ObjectRef());
}

ListEntry readEntry(std::string_view child) {
  ListEntry entry{positionOf(child), std::string(folderUrl) + "/" + std::string(child), {}, {}, {}};
  const Content content(entry.url);
  entry.title = stringProperty(content, "Title");
  entry.command = stringProperty(content, "userCommand");
  entry.contentType = contentTypeName(content.property("ContentType"));
  return entry;
}

Document readDocument(std::string_view child) {
  const Content content(std::string(folderUrl) + "/" + std::string(child));
  return Document{stringProperty(content, "Title"), stringProperty(content, "userCommand")};
}

std::vector<Property> readProperties(const Content& content) {
  std::vector<Property> properties;
  for (PropertyInfo& info : content.catalog()) {
    Value value = valueOf(content.property(info.name));
    properties.push_back(Property{std::move(info.name), std::move(value)});
  }
  return properties;
}

}  // namespace pelgrin::client

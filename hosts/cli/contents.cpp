// Contents, listeners and the folder operations the host builds from them.
#include "hosts/cli/contents.h"

#include <charconv>

#include "hosts/cli/failure.h"
#include "platform/records.h"
#include "platform/service_directory.h"
#include "platform/types.h"
#include "platform/wide_string.h"

namespace pelgrin::cli {
namespace {

platform::ObjectRef requireInterface(const platform::ObjectRef& object, platform::InterfaceId id,
                                     const char* what) {
  platform::ObjectRef found = object.query(id);
  if (!found) throw Failure(std::string("the component's content offers no ") + what);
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

}  // namespace

platform::WideString wide(std::string_view utf8) {
  return platform::WideString(platform::fromUtf8(utf8));
}

std::string utf8(const platform::WideString& text) {
  return platform::toUtf8(text.view());
}

std::string entryUrl(std::string_view child) {
  return std::string(folderUrl) + "/" + std::string(child);
}

Content::Content(std::string_view url) {
  object_ = platform::createInstanceByName(serviceName);
  if (!object_) throw Failure("the service directory made no content (is the library ours?)");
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

platform::ObjectRef Content::propertyCatalog() const {
  platform::ObjectRef catalog = properties_.as<platform::PropertyAccess>()->propertyCatalog();
  // Ask for the catalog's interface by id rather than trust the reference's type.
  platform::ObjectRef access = catalog.query(platform::PropertyCatalog::id);
  if (!access) throw Failure("the component's content offers no property catalog");
  return access;
}

void Content::addChangeListener(const platform::ObjectRef& listener) const {
  properties_.as<platform::PropertyAccess>()->addChangeListener(platform::WideString(), listener);
}

void Content::removeChangeListener(const platform::ObjectRef& listener) const {
  properties_.as<platform::PropertyAccess>()->removeChangeListener(platform::WideString(),
                                                                   listener);
}

// The component calls these from inside its own code: nothing may be thrown back into it. A
// name that cannot be stored for lack of memory is dropped, and the listing then comes out short.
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
  }
}

void ChangeReporter::sourceDisposing(const platform::ObjectRef* /*source*/) {}

void ChangeReporter::propertyChanged(const platform::ChangeRecord* record) {
  if (record == nullptr) return;
  try {
    report_(utf8(record->name()));
  } catch (...) {
  }
}

std::vector<std::string> openFolder(const Content& folder) {
  const host::Made<CommandCollector> collector =
      host::make<CommandCollector, platform::CommandListener>();
  if (!collector.object) throw Failure("out of host memory");
  folder.runCommand(u"open", platform::AnyValue(), collector.ref);
  if (!collector.object->finished || collector.object->failed) {
    throw Failure("the folder could not be opened");
  }
  return std::move(collector.object->children);
}

std::vector<EntryRow> listEntries(const Content& folder) {
  std::vector<EntryRow> rows;
  for (const std::string& child : openFolder(folder)) {
    EntryRow row{positionOf(child), entryUrl(child), {}, {}, {}};
    const Content entry(row.url);
    row.title = stringProperty(entry, "Title");
    row.command = stringProperty(entry, "userCommand");
    row.contentType = contentTypeName(entry.property("ContentType"));
    rows.push_back(std::move(row));
  }
  return rows;
}

void appendEntry(const Content& folder, std::string_view title, std::string_view command) {
  const platform::TypeRef stringType = platform::typeRefOf(platform::stringType());
  const platform::ValueArray entry(stringType, {platform::AnyValue::ofString(wide(title)),
                                                platform::AnyValue::ofString(wide(command))});
  folder.runCommand(u"appendEntry", platform::AnyValue::ofArray(entry), platform::ObjectRef());
}

std::vector<PropertyValue> readProperties(const Content& content) {
  std::vector<PropertyValue> values;
  for (std::string_view name : propertyNames) {
    values.push_back(PropertyValue{std::string(name), content.property(name)});
  }
  return values;
}

std::vector<CatalogRow> readCatalog(const Content& content) {
  const platform::ObjectRef catalog = content.propertyCatalog();
  const platform::ValueArray all = catalog.as<platform::PropertyCatalog>()->allProperties();
  std::vector<CatalogRow> rows;
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    const platform::PropertyDescriptor* descriptor = all.at(i).propertyDescriptor();
    if (descriptor == nullptr) continue;
    rows.push_back(CatalogRow{utf8(descriptor->name()), descriptor->handle(),
                              std::string(descriptor->type().name()), descriptor->attributes()});
  }
  return rows;
}

}  // namespace pelgrin::cli

// The host's side of the component: contents made by service name and bound to URLs, their
// properties, commands and catalog, and the listeners that hear back from them. Everything goes
// through the runtime's interfaces; nothing here knows how the component works inside.
//
// A Content holds counted references, so the component's objects live exactly as long as the
// Content that uses them. Listeners never let an exception reach the component.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hostplatform/implementation.h"
#include "platform/any_value.h"
#include "platform/content_interfaces.h"
#include "platform/listeners.h"
#include "platform/object.h"
#include "platform/value_array.h"

namespace pelgrin::cli {

inline constexpr const char16_t* serviceName = u"velmora.startmenu.PelgrinComponent";
inline constexpr std::string_view folderUrl = ".component:Pelgrin";

// The seven properties every content answers, in the order the host shows them.
inline constexpr std::string_view propertyNames[] = {
    "ContentType", "HasDocuments", "HasFolder", "IsDocument", "IsFolder", "Title", "userCommand",
};

// The URL of the entry that the folder names `child` ("N" for position N).
std::string entryUrl(std::string_view child);

class Content {
 public:
  // A new content made through the service directory and bound to `url` (UTF-8). Throws Failure
  // when the directory makes none or the content lacks one of its three interfaces.
  explicit Content(std::string_view url);

  platform::AnyValue property(std::string_view name) const;
  // Runs a command; its notices go to `listener` before this returns.
  void runCommand(std::u16string_view name, const platform::AnyValue& argument,
                  const platform::ObjectRef& listener) const;
  std::vector<std::string> commandNames() const;
  // A new PropertyCatalog reference; throws Failure when the content offers none.
  platform::ObjectRef propertyCatalog() const;
  void addChangeListener(const platform::ObjectRef& listener) const;
  void removeChangeListener(const platform::ObjectRef& listener) const;

 private:
  platform::ObjectRef object_;
  platform::ObjectRef binding_;
  platform::ObjectRef commands_;
  platform::ObjectRef properties_;
};

// Collects what one command reports: the children "open" finds, in the order found, and
// whether it finished.
class CommandCollector final : public host::Implementation<platform::CommandListener> {
 public:
  void commandStarted(const platform::CommandNotice* notice) override;
  void commandFinished(const platform::CommandNotice* notice) override;
  void commandFailed(const platform::CommandNotice* notice) override;
  void childFound(const platform::CommandNotice* notice, std::int32_t kind,
                  const platform::WideString* name) override;

  std::vector<std::string> children;
  bool finished = false;
  bool failed = false;
};

// Hands the name of every change notice to a callback, as it arrives.
class ChangeReporter final : public host::Implementation<platform::ChangeListener> {
 public:
  explicit ChangeReporter(std::function<void(const std::string&)> report)
      : report_(std::move(report)) {}

  void sourceDisposing(const platform::ObjectRef* source) override;
  void propertyChanged(const platform::ChangeRecord* record) override;

 private:
  std::function<void(const std::string&)> report_;
};

// One row of the folder's listing.
struct EntryRow {
  int position = -1;
  std::string url;
  std::string title;
  std::string command;
  std::string contentType;
};

// Runs "open" on `folder`, which makes it the folder that hears of changes, and gives the names
// of the children it reports, newest first.
std::vector<std::string> openFolder(const Content& folder);

// Opens `folder` and reads every child through a content of its own, newest first.
std::vector<EntryRow> listEntries(const Content& folder);

// Runs "appendEntry" on `folder` with the title and command (UTF-8).
void appendEntry(const Content& folder, std::string_view title, std::string_view command);

struct PropertyValue {
  std::string name;
  platform::AnyValue value;
};
std::vector<PropertyValue> readProperties(const Content& content);

struct CatalogRow {
  std::string name;
  std::int32_t handle = 0;
  std::string type;
  std::uint16_t attributes = 0;
};
std::vector<CatalogRow> readCatalog(const Content& content);

// Text helpers: UTF-8 to and from the runtime's strings.
platform::WideString wide(std::string_view utf8);
std::string utf8(const platform::WideString& text);

}  // namespace pelgrin::cli

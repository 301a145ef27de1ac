// The component's objects as the host client library holds them: a content made by service name
// and bound to a URL, with the three interfaces every content offers, and the listeners that
// hear back from contents. Everything goes through the runtime's interfaces; nothing here knows
// how the component works inside.
//
// A Content holds counted references, so the component's objects live exactly as long as the
// Content that uses them. Listeners never let an exception reach the component.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/values.h>

#include "hostplatform/implementation.h"
#include "platform/any_value.h"
#include "platform/content_interfaces.h"
#include "platform/listeners.h"
#include "platform/object.h"

namespace pelgrin::client {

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
  std::vector<PropertyInfo> catalog() const;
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
  bool childLost = false;  // a child's name could not be kept for want of memory
};

// Hands the name of every change notice to a callback, as it arrives.
class ChangeRelay final : public host::Implementation<platform::ChangeListener> {
 public:
  std::function<void(const std::string&)> callback;

  void sourceDisposing(const platform::ObjectRef* source) override;
  void propertyChanged(const platform::ChangeRecord* record) override;
};

// Runs "open" on `folder`, which makes it the folder that hears of changes, and gives the names
// of the children it reports, newest first.
std::vector<std::string> openFolder(const Content& folder);
// Runs "appendEntry" on `folder` with the title and command (UTF-8).
void appendEntry(const Content& folder, std::string_view title, std::string_view command);

// The entry that the folder names `child`, read through a content of its own.
ListEntry readEntry(std::string_view child);
// Its title and command alone, which leaves its type unlooked-up.
Document readDocument(std::string_view child);
// Every property the content's catalog describes, with its value.
std::vector<Property> readProperties(const Content& content);

// Text: UTF-8 to and from the runtime's strings.
platform::WideString wide(std::string_view utf8);
std::string utf8(const platform::WideString& text);
Value valueOf(const platform::AnyValue& value);

}  // namespace pelgrin::client

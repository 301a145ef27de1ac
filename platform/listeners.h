// The caller-side interfaces that components notify. Hosts implement them; a component calls
// them synchronously and lends every argument for the duration of the call only.
#pragma once

#include <cstdint>

#include "object.h"
#include "records.h"
#include "wide_string.h"

namespace platform {

// Receives the results of CommandAccess::runCommand.
class CommandListener : public Interface {
 public:
  static constexpr InterfaceId id = interface_ids::commandListener;

  virtual void commandStarted(const CommandNotice* notice) = 0;   // slot 4: never called
  virtual void commandFinished(const CommandNotice* notice) = 0;  // slot 5
  virtual void commandFailed(const CommandNotice* notice) = 0;    // slot 6: never called
  // slot 7: one child of the node the command ran on, named by `name`; `kind` is 1.
  virtual void childFound(const CommandNotice* notice, std::int32_t kind,
                          const WideString* name) = 0;

 protected:
  ~CommandListener() = default;
};

// Receives change and disposing notices of a content it was registered on.
class ChangeListener : public Interface {
 public:
  static constexpr InterfaceId id = interface_ids::changeListener;

  // slot 4: the source (a reference to its PropertyAccess interface) is being destroyed.
  virtual void sourceDisposing(const ObjectRef* source) = 0;
  virtual void propertyChanged(const ChangeRecord* record) = 0;  // slot 5

 protected:
  ~ChangeListener() = default;
};

}  // namespace platform

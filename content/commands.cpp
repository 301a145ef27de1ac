// Commands: the four names every content lists, "open" reporting the folder's children newest
// first, and "appendEntry" recording a document. Every runCommand ends with exactly one
// commandFinished, after every other notice it caused, and keeps its content alive until then.
#include "content/pelgrin_component.h"
#include "frame/command_names.h"
#include "platform/listeners.h"
#include "platform/records.h"
#include "recentlist/append.h"
#include "recentlist/list_state.h"

namespace pelgrin {
namespace {

const platform::WideString& openCommand() {
  return commandNameList()[1];
}
const platform::WideString& deleteCommand() {
  return commandNameList()[2];
}
const platform::WideString& appendEntryCommand() {
  return commandNameList()[3];
}

// A null listener is simply not called.
platform::CommandListener* commandListener(const platform::ObjectRef& listener) {
  return listener.as<platform::CommandListener>();
}

// Element i of a string sequence as a ByteString; empty when there is no such string.
platform::ByteString stringAt(const platform::ValueArray& strings, std::uint32_t i) {
  const platform::WideString* text = strings.at(i).string();
  return text != nullptr ? platform::toByteString(*text) : platform::ByteString();
}

}  // namespace

platform::ValueArray PelgrinComponent::commandNames() {
  platform::ValueArray names(platform::typeRefOf(platform::stringType()), commandCount);
  for (std::uint32_t i = 0; i < commandCount; ++i) {
    names.set(i, platform::AnyValue::ofString(commandNameList()[i]));
  }
  return names;
}

void PelgrinComponent::runCommand(const platform::WideString& commandName,
                                  const platform::AnyValue& argument,
                                  const platform::ObjectRef& listener) {
  // The listeners are outside code: one may drop the caller's last reference to this content
  // (a change listener while "appendEntry" runs, a command listener between children). Our own
  // reference keeps the content alive until the last notice is out.
  const platform::ObjectRef keepAlive(baseObject());
  if (commandName.compare(openCommand()) == 0) {
    runOpen(commandName, argument, listener);
  } else if (commandName.compare(deleteCommand()) == 0) {
    // Listed, but changes nothing.
  } else if (commandName.compare(appendEntryCommand()) == 0) {
    runAppendEntry(argument);
  }
  // Anything else, "initialize" included, does nothing but finish.
  const platform::CommandNotice notice{baseObject(), {}, commandName, argument};
  if (platform::CommandListener* finished = commandListener(listener)) {
    finished->commandFinished(&notice);
  }
}

void PelgrinComponent::runOpen(const platform::WideString& commandName,
                               const platform::AnyValue& argument,
                               const platform::ObjectRef& listener) {
  if (!isRootFolder() || !hasListFile()) return;
  listState().currentRoot = this;
  const std::uint16_t count = entryCount();
  for (std::uint32_t position = count; position-- > 0;) {
    const platform::WideString name =
        platform::toWideString(platform::ByteString::fromNumber(position));
    const platform::CommandNotice notice{baseObject(), {}, commandName, argument};
    if (platform::CommandListener* children = commandListener(listener)) {
      children->childFound(&notice, 1, &name);
    }
  }
}

// The argument is a sequence of strings: the title, then the command; further ones are ignored.
// Any other argument, or fewer than two strings, records nothing.
void PelgrinComponent::runAppendEntry(const platform::AnyValue& argument) {
  const platform::TypeRef strings =
      platform::typeRefOf(platform::sequenceType(platform::stringType()));
  if (!argument.hasType(strings)) return;
  const platform::ValueArray& entry = *argument.array();
  if (entry.size() < 2) return;
  recordEntry(stringAt(entry, 0), stringAt(entry, 1));
}

}  // namespace pelgrin

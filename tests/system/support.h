// Shared fixtures of the system tests: a temporary list directory offered as the host's
// settings, contents made and bound as a host does, and listeners that record what they hear.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/pelgrin_component.h"
#include "hostplatform/host_control.h"
#include "hostplatform/implementation.h"
#include "hostplatform/test_hooks.h"
#include "platform/listeners.h"
#include "platform/value_array.h"
#include "platform/wide_string.h"
#include "recentlist/list_state.h"
#include "tests/support/config_file_fixture.h"
#include "tests/support/files.h"
#include "tests/support/text.h"

namespace pelgrin::testing {

inline platform::WideString wide(std::string_view utf8) {
  return platform::WideString(platform::fromUtf8(utf8));
}
inline std::string utf8(const platform::WideString& text) {
  return platform::toUtf8(text.view());
}
inline std::string utf8(const platform::ByteString& text) {
  return std::string(text.view());
}

// What a value holds, written as text: "void", "true", "7", "'text'", "['a' 'b']",
// "record 'a' 'b'".
inline std::string describe(const platform::AnyValue& value) {
  if (value.isVoid()) return "void";
  if (const bool* b = value.boolean()) return *b ? "true" : "false";
  if (const std::int32_t* i = value.int32()) return std::to_string(*i);
  if (const platform::WideString* s = value.string()) return join("'", utf8(*s), "'");
  if (const platform::ValueArray* a = value.array()) {
    std::string text = "[";
    for (std::uint32_t i = 0; i < a->size(); ++i)
      text += join(i > 0 ? " " : "", describe(a->at(i)));
    return text + "]";
  }
  if (const platform::ContentTypeRecord* r = value.contentTypeRecord()) {
    return "record '" + utf8(r->typeName) + "' '" + utf8(r->qualifier) + "'";
  }
  return "other";
}

// A sequence of strings, as "appendEntry" takes its title and command.
inline platform::AnyValue stringSequence(std::initializer_list<std::string_view> texts) {
  platform::ValueArray array(platform::typeRefOf(platform::stringType()),
                             static_cast<std::uint32_t>(texts.size()));
  std::uint32_t i = 0;
  for (std::string_view text : texts) array.set(i++, platform::AnyValue::ofString(wide(text)));
  return platform::AnyValue::ofArray(array);
}

// Every test starts and ends with no content alive and the list closed; the list file lives in
// a fresh directory that the host's settings name.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(listState().liveContents, 0);
    ASSERT_EQ(listState().listFile, nullptr);
    host::useSettingsDirectory(directory.path().string());
  }
  void TearDown() override {
    host::stopFailingAllocations();
    host::useNoSettings();
    EXPECT_EQ(listState().liveContents, 0);
    EXPECT_EQ(listState().listFile, nullptr);
    EXPECT_EQ(listState().currentRoot, nullptr);
  }

  fs::path listPath() const { return directory.path() / "pelgrn.ini"; }

  // Writes the list file with these entries (title, command), oldest first.
  void writeList(const std::vector<std::pair<std::string, std::string>>& entries) const {
    std::string text = "[RecentDocuments]\n";
    for (const auto& [title, command] : entries) text += title + '=' + command + '\n';
    writeText(listPath(), text);
  }
  std::string listText() const { return readText(listPath()); }
  // The titles in the file on disk, oldest first, as a process that just started would read
  // them.
  std::vector<std::string> titlesOnDisk() const {
    std::vector<std::string> titles;
    for (const auto& [title, command] : entriesOnDisk(listPath(), "RecentDocuments")) {
      titles.push_back(title);
    }
    return titles;
  }

  static platform::ObjectRef newContent() { return PelgrinComponent::createInstance(); }
  static platform::ObjectRef boundContent(std::string_view url) {
    platform::ObjectRef content = newContent();
    access<platform::ContentAccess>(content, platform::contentAccessId())->attachUrl(0, wide(url));
    return content;
  }
  // The content object behind a reference, found as a host would: by its class descriptor.
  static PelgrinComponent& component(const platform::ObjectRef& content) {
    void* implementation = content.get()->findImplementation(descriptorOf());
    return *static_cast<PelgrinComponent*>(static_cast<platform::ContentAccess*>(implementation));
  }
  template <class I>
  static I* access(const platform::ObjectRef& content, platform::InterfaceId id) {
    platform::ObjectRef found = content.query(id);
    // The content keeps the interface alive; the reference can go.
    return found.as<I>();
  }
  static platform::PropertyAccess* properties(const platform::ObjectRef& content) {
    return access<platform::PropertyAccess>(content, platform::PropertyAccess::id);
  }
  static platform::CommandAccess* commands(const platform::ObjectRef& content) {
    return access<platform::CommandAccess>(content, platform::commandAccessId());
  }

  TemporaryDirectory directory;
};

// Records every call, in order, into a log that several listeners may share.
class RecordingCommandListener final : public host::Implementation<platform::CommandListener> {
 public:
  explicit RecordingCommandListener(std::vector<std::string>* log) : log_(log) {}

  void commandStarted(const platform::CommandNotice*) override { log_->push_back("started"); }
  void commandFinished(const platform::CommandNotice* notice) override {
    notices.push_back(seen(*notice));
    log_->push_back("finished");
  }
  void commandFailed(const platform::CommandNotice*) override { log_->push_back("failed"); }
  void childFound(const platform::CommandNotice* notice, std::int32_t kind,
                  const platform::WideString* name) override {
    notices.push_back(seen(*notice));
    kinds.push_back(kind);
    log_->push_back("child " + utf8(*name));
    dropAtFirstNotice.reset();
  }

  // What a notice held; the notice and its reference to the content are only lent.
  struct Notice {
    platform::Interface* source;
    bool secondIsNull;
    std::string command;
    platform::AnyValue argument;
  };
  std::vector<Notice> notices;
  std::vector<std::int32_t> kinds;
  // A reference dropped at the first child, as a host's view that closes itself would.
  platform::ObjectRef dropAtFirstNotice;

 private:
  static Notice seen(const platform::CommandNotice& notice) {
    return Notice{notice.source.get(), !notice.second, utf8(notice.command), notice.argument};
  }

  std::vector<std::string>* log_;
};

class RecordingChangeListener final : public host::Implementation<platform::ChangeListener> {
 public:
  RecordingChangeListener(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}

  void sourceDisposing(const platform::ObjectRef* source) override {
    disposingSources.push_back(source->get());
    liveContentsWhenDisposing = listState().liveContents;
    log_->push_back(name_ + " disposing");
  }
  void propertyChanged(const platform::ChangeRecord* record) override {
    records.push_back(Change{record, record->source(), utf8(record->name()), record->flag(),
                             record->handle(), record->firstValue().isVoid(),
                             record->secondValue().isVoid()});
    log_->push_back(name_ + " " + utf8(record->name()));
    dropAtFirstNotice.reset();
    if (whenChanged) whenChanged(*record);
  }

  // What a ChangeRecord held; the record itself is only lent for the call.
  struct Change {
    const platform::ChangeRecord* record;
    platform::Interface* source;
    std::string name;
    std::uint8_t flag;
    std::int32_t handle;
    bool firstValueVoid;
    bool secondValueVoid;
  };
  std::vector<platform::Interface*> disposingSources;
  std::vector<Change> records;
  std::int32_t liveContentsWhenDisposing = -1;
  // A reference dropped at the first change notice, as a host's view that closes itself would.
  platform::ObjectRef dropAtFirstNotice;
  // Runs at every change notice, after it was recorded.
  std::function<void(const platform::ChangeRecord&)> whenChanged;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

inline host::Made<RecordingCommandListener> commandListener(std::vector<std::string>* log) {
  return host::make<RecordingCommandListener, platform::CommandListener>(log);
}
inline host::Made<RecordingChangeListener> changeListener(std::vector<std::string>* log,
                                                          std::string name) {
  return host::make<RecordingChangeListener, platform::ChangeListener>(log, std::move(name));
}

}  // namespace pelgrin::testing

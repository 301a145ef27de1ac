// The content object: creation, interface and implementation lookup, binding to URLs, and
// destruction with its disposing notice.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "frame/command_names.h"
#include "hostplatform/test_hooks.h"
#include "platform/service_directory.h"
#include "tests/support/heap.h"
#include "tests/system/support.h"

namespace pelgrin::testing {
namespace {

using ContentTest = ListTest;

TEST_F(ContentTest, CreationHandsOutTheBaseObjectAndFailsCleanlyWithoutMemory) {
  platform::ObjectRef content = newContent();
  ASSERT_TRUE(content);
  EXPECT_EQ(content.get(), component(content).baseObject());
  EXPECT_EQ(static_cast<platform::BaseObject*>(&component(content))->referenceCount(), 1u);

  host::failAllocationsAfter(0);
  platform::ObjectRef none = newContent();
  host::stopFailingAllocations();
  EXPECT_FALSE(none);
  EXPECT_EQ(listState().liveContents, 1) << "nothing is counted for a content never made";
}

TEST_F(ContentTest, FindsItsThreeInterfacesAndLeavesOthersToTheBase) {
  platform::ObjectRef content = newContent();
  PelgrinComponent& object = component(content);
  struct Case {
    platform::InterfaceId id;
    platform::Interface* expected;
  };
  const Case cases[] = {
      {platform::contentAccessId(), static_cast<platform::ContentAccess*>(&object)},
      {platform::commandAccessId(), static_cast<platform::CommandAccess*>(&object)},
      {platform::PropertyAccess::id, static_cast<platform::PropertyAccess*>(&object)},
      {platform::interface_ids::baseObject, object.baseObject()},
      {platform::PropertyCatalog::id, nullptr},
      {platform::FactoryRegistry::id, nullptr},
      {0xDEAD, nullptr},
  };
  for (const Case& c : cases) {
    platform::ObjectRef result;
    EXPECT_EQ(content.get()->findInterface(c.id, result), c.expected != nullptr) << c.id;
    EXPECT_EQ(result.get(), c.expected) << c.id;
  }
  // Every table shares one count.
  platform::ObjectRef viaProperties = content.query(platform::PropertyAccess::id);
  EXPECT_EQ(viaProperties.get()->acquire(), 3u);
  EXPECT_EQ(content.get()->release(), 2u);
}

TEST_F(ContentTest, FindsItsDescriptorBuiltOnce) {
  platform::ObjectRef content = newContent();
  void* descriptor = content.get()->findImplementation(nullptr);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor, content.get()->findImplementation(nullptr));
  EXPECT_EQ(descriptor, descriptorOf());
  EXPECT_EQ(utf8(descriptorOf()->className()), "PelgrinComponent");
  EXPECT_EQ(content.get()->findImplementation(descriptorOf()),
            static_cast<platform::ContentAccess*>(&component(content)));

  const platform::ClassDescriptor other(u"Other", nullptr);
  EXPECT_EQ(content.get()->findImplementation(&other), nullptr);

  platform::ObjectRef made = descriptorOf()->createInstance();
  EXPECT_TRUE(made);
  EXPECT_EQ(listState().liveContents, 2);
}

// Tear-down destroys the descriptor; a content that outlives it (a host's static reference
// released after the module's tear-down at exit) is then given no descriptor rather than the
// destroyed one. In a child process, as tear-down ends the module for good.
TEST_F(ContentTest, AfterTearDownNoDescriptorIsGiven) {
  EXPECT_EXIT(
      {
        platform::ObjectRef content = newContent();
        const bool built = content.get()->findImplementation(nullptr) != nullptr;
        retireDescriptor();
        ::_exit(built && descriptorOf() == nullptr &&
                        content.get()->findImplementation(nullptr) == nullptr
                    ? 0
                    : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Tear-down, when the process ends: the descriptor goes first, then the command names in reverse
// order, and the list is left to the content still alive. The child ends through exit so that
// tear-down runs, and tells on its standard error what it gives back, as it goes.
TEST_F(ContentTest, TearDownDestroysTheDescriptorThenTheNamesAndLeavesTheList) {
  EXPECT_EXIT(
      {
        const platform::ObjectRef folder = boundContent(".component:Pelgrin");
        ASSERT_NE(folder.get()->findImplementation(nullptr), nullptr) << "builds the descriptor";
        ReleaseWatch watch;
        const auto tell = [](std::string what) {
          return [what] {
            const std::string line =
                what + " (list " + (listState().listFile != nullptr ? "open" : "closed") +
                ", contents " + std::to_string(listState().liveContents) + ")\n";
            static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
          };
        };
        watch.watch(descriptorOf()->className().view().data(), tell("descriptor"));
        for (const platform::WideString& name : commandNameList()) {
          watch.watch(name.view().data(), tell(utf8(name)));
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^descriptor \\(list open, contents 1\\)\n"
      "appendEntry \\(list open, contents 1\\)\n"
      "delete \\(list open, contents 1\\)\n"
      "open \\(list open, contents 1\\)\n"
      "initialize \\(list open, contents 1\\)\n$");
}

TEST_F(ContentTest, BindsUrls) {
  writeList({{"zero", "cmd0"}, {"one", "cmd1"}, {"two", "cmd2"}});
  struct Case {
    std::string url;
    bool folder;
    std::string title;
    std::string command;
  };
  const Case cases[] = {
      {".component:Pelgrin", true, "", ""},
      {".component:Pelgrin/", true, "", ""},
      {".component:PelgrinAndMore", true, "", ""},
      {".component:Pelgrin/0", false, "zero", "cmd0"},
      {".component:Pelgrin/2", false, "two", "cmd2"},
      {".component:Pelgrin/02", false, "two", "cmd2"},
      {".component:Pelgrin-x/1", false, "one", "cmd1"},
      {".component:Pelgrin/9", false, "", ""},
      {".component:Pelgrin/65537", false, "one", "cmd1"},  // low 16 bits
      {".component:Pelgrin/abc", false, "zero", "cmd0"},   // no digits: 0
      {".component:Pelgrin/1/x", false, "one", "cmd1"},
      {".component:Pelgri", false, "", ""},
      {".component:pelgrin", false, "", ""},
      {"/component:Pelgrin/1", false, "", ""},
      {"", false, "", ""},
      {"file:///home/user/.component:Pelgrin/1", false, "", ""},
  };
  for (const Case& c : cases) {
    platform::ObjectRef content = newContent();
    auto* access = this->access<platform::ContentAccess>(content, platform::contentAccessId());
    EXPECT_EQ(utf8(access->contentUrl()), "");
    EXPECT_TRUE(access->attachUrl(0, wide(c.url))) << c.url;
    const PelgrinComponent& object = component(content);
    EXPECT_EQ(object.isRootFolder(), c.folder) << c.url;
    EXPECT_EQ(utf8(object.title()), c.title) << c.url;
    EXPECT_EQ(utf8(object.command()), c.command) << c.url;
    EXPECT_EQ(utf8(access->contentUrl()), c.url) << "the whole URL is kept";
    EXPECT_FALSE(access->linkedObject());
  }
}

TEST_F(ContentTest, RebindingKeepsTheFolderFlagAndTheEntry) {
  writeList({{"zero", "cmd0"}});
  platform::ObjectRef content = newContent();
  auto* access = this->access<platform::ContentAccess>(content, platform::contentAccessId());
  access->attachUrl(0, wide(".component:Pelgrin/0"));
  access->attachUrl(0, wide(".component:Pelgrin"));
  access->attachUrl(0, wide("elsewhere"));
  EXPECT_TRUE(component(content).isRootFolder());
  EXPECT_EQ(utf8(component(content).title()), "zero");
  EXPECT_EQ(utf8(access->contentUrl()), "elsewhere");
}

TEST_F(ContentTest, AnEntryUrlWithoutAListFileReadsNothing) {
  writeList({{"zero", "cmd0"}});
  host::useNoSettings();
  platform::ObjectRef content = boundContent(".component:Pelgrin/0");
  EXPECT_FALSE(component(content).isRootFolder());
  EXPECT_EQ(utf8(component(content).title()), "");
}

TEST_F(ContentTest, DestructionTellsEachListenerOnceBeforeTheContentIsCountedOut) {
  std::vector<std::string> log;
  platform::ObjectRef other = newContent();
  platform::ObjectRef content = newContent();
  auto first = changeListener(&log, "first");
  auto second = changeListener(&log, "second");
  properties(content)->addChangeListener(u"Title", first.ref);
  properties(content)->addChangeListener(u"", second.ref);
  platform::Interface* propertyAccess = properties(content);

  content.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"first disposing", "second disposing"}));
  EXPECT_EQ(first.object->disposingSources, std::vector<platform::Interface*>{propertyAccess});
  EXPECT_EQ(first.object->liveContentsWhenDisposing, 2);
  EXPECT_EQ(listState().liveContents, 1);
}

// Counts its disposing notices, allocating nothing, and removes itself as a careful host does.
class DisposalCounter final : public host::Implementation<platform::ChangeListener> {
 public:
  void sourceDisposing(const platform::ObjectRef* source) override {
    ++told;
    const platform::ObjectRef me = std::move(self);
    source->as<platform::PropertyAccess>()->removeChangeListener(u"", me);
  }
  void propertyChanged(const platform::ChangeRecord*) override {}

  int told = 0;
  platform::ObjectRef self;  // given up when told
};

// With no memory left, a content with listeners still tells each of them it is going, and the
// process goes on.
TEST_F(ContentTest, DestructionWithoutMemoryStillTellsEveryListener) {
  platform::ObjectRef content = newContent();
  std::vector<host::Made<DisposalCounter>> counters;
  for (int i = 0; i < 3; ++i) {
    counters.push_back(host::make<DisposalCounter, platform::ChangeListener>());
  }
  for (auto& counter : counters) {
    counter.object->self = counter.ref;
    properties(content)->addChangeListener(u"", counter.ref);
  }
  {
    const FailingNew noMemory(0);
    content.reset();
  }
  for (const auto& counter : counters) EXPECT_EQ(counter.object->told, 1);
}

TEST_F(ContentTest, TheLastContentToGoMayBeTheCurrentRootAndClosesTheList) {
  std::vector<std::string> log;
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  auto listener = commandListener(&log);
  commands(folder)->runCommand(u"open", {}, listener.ref);
  EXPECT_EQ(listState().currentRoot, &component(folder));
  folder.reset();
  EXPECT_EQ(listState().currentRoot, nullptr);
  EXPECT_EQ(listState().listFile, nullptr);
}

}  // namespace
}  // namespace pelgrin::testing

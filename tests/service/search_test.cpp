// pelgrind in the desktop's search: the shell's search provider (terms, ids, metas, activating a
// result) and the launcher's runner (Match, Actions, Run), opening through a stub opener; ids
// that name one entry each, ids whose entry left, terms meant to make it hang, hostile titles, and
// LaunchSearch showing one window however often it is asked.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pelgrin/documents.h>

#include "tests/service/service_fixture.h"
#include "tests/support/hostile_titles.h"
#include "tests/support/opener_stub.h"

namespace pelgrin::testing {
namespace {

// Interface names given as the last argument of `call`, choosing which of the service's D-Bus
// interfaces a method is sent to: the shell's search provider or the launcher's runner.
constexpr const char* shell = "org.gnome.Shell.SearchProvider2";
constexpr const char* runner = "org.kde.krunner1";

// Copies each string of an "as" variant, in order; "&s" only borrows pointers into the variant, so
// each is copied into a std::string before the variant can go away. An empty array gives an empty
// vector.
std::vector<std::string> stringsOf(GVariant* array) {
  std::vector<std::string> strings;
  GVariantIter iterator;
  g_variant_iter_init(&iterator, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iterator, "&s", &text)) strings.emplace_back(text);
  return strings;
}

// Builds a floating "as" variant; passed through "@as" to g_variant_new, the enclosing tuple takes
// it, so callers never unref it. The type is given up front so an empty vector still yields a
// valid empty array.
GVariant* stringArray(const std::vector<std::string>& strings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& text : strings) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

class SearchTest : public ServiceTest {
 protected:
  // The service is started here, not through start(), so that PELGRIN_OPENER can point at the stub
  // first: every opening is then caught by the stub instead of starting a real application.
  void SetUp() override {
    ServiceTest::SetUp();
    fs::create_directories(documents / "jobs");
    writeText(resume, "cv");
    writeText(notes, "notes");
    service = std::make_unique<Service>(arguments({"--no-follow"}), log);
    service->setEnvironment("PELGRIN_OPENER", opener.program().string());
    service->setEnvironment("QT_QPA_PLATFORM", "offscreen");  // for the window LaunchSearch shows
    // The fixture's own environment is applied after the two fixed variables, so a test's entries
    // can override them.
    for (const auto& [name, value] : environment) service->setEnvironment(name, value);
    service->start();
    // The calls below would fail before the service owns its name on the bus.
    ASSERT_TRUE(eventually([&] { return nameOwned(); })) << service->log();
    // Three entries result, Budget recorded last; later tests count on exactly these three and on
    // Budget being first in the list.
    for (const fs::path& file : {resume, notes}) {
      ASSERT_EQ(call("RecordFile", g_variant_new("(s)", file.c_str())).errorName, "");
    }
    ASSERT_EQ(
        call("Record", g_variant_new("(ss)", "Budget", "https://example.org/budget")).errorName,
        "");
  }

  // On an error the failure is recorded without stopping the test and an empty list is returned,
  // so comparisons fail instead of reading a null reply.
  std::vector<std::string> initialResults(const std::vector<std::string>& terms) {
    const Reply reply =
        call("GetInitialResultSet", g_variant_new("(@as)", stringArray(terms)), shell);
    EXPECT_EQ(reply.errorName, "") << reply.message;
    if (!reply.value) return {};
    // The reply is a tuple "(as)"; child 0 is the array of ids.
    const Variant results(g_variant_get_child_value(reply.value.get(), 0));
    return stringsOf(results.get());
  }

  // The metas' names of `ids`, in order.
  std::vector<std::string> names(const std::vector<std::string>& ids) {
    // An id with no entry gets no meta at all, so the result can be shorter than `ids`; a meta
    // without a "name" adds "" to keep the names aligned with the metas.
    const Reply metas = call("GetResultMetas", g_variant_new("(@as)", stringArray(ids)), shell);
    EXPECT_EQ(metas.errorName, "") << metas.message;
    std::vector<std::string> result;
    if (!metas.value) return result;
    const Variant all(g_variant_get_child_value(metas.value.get(), 0));
    for (gsize index = 0; index < g_variant_n_children(all.get()); ++index) {
      const Variant meta(g_variant_get_child_value(all.get(), index));
      const gchar* name = "";
      g_variant_lookup(meta.get(), "name", "&s", &name);
      result.emplace_back(name);
    }
    return result;
  }

  // A subfolder and a non-ASCII name cover both search by folder name and percent-encoding: "é" is
  // the UTF-8 bytes C3 A9, so "Résumé.odt" becomes "R%C3%A9sum%C3%A9.odt" in resumeId.
  fs::path resume = documents / "jobs" / "Résumé.odt";
  fs::path notes = documents / "notes.txt";
  // The ids of the three: the URI, '#', the title percent-encoded.
  std::string resumeId = fileUri(resume) + "#R%C3%A9sum%C3%A9.odt";
  std::string notesId = fileUri(notes) + "#notes.txt";
  // A web address's id is its command, '#', and its title, in the same form as a file's.
  std::string budgetId = "https://example.org/budget#Budget";
  StubOpener opener{directory.path()};
};

TEST_F(SearchTest, ShellFindsDescribesAndOpensAResult) {
  const std::string id = resumeId;
  // Capitals without accents are expected to find the accented title.
  EXPECT_EQ(initialResults({"RESUME"}), std::vector<std::string>{id});
  EXPECT_EQ(initialResults({"jobs"}), std::vector<std::string>{id}) << "the folder's name";
  EXPECT_EQ(initialResults({"example.org"}), std::vector<std::string>{budgetId});

  // A subsearch narrows earlier ids by new terms: "e" and "odt" both occur in the résumé's entry,
  // while Budget has no "odt" and is dropped.
  const Reply narrowed = call(
      "GetSubsearchResultSet",
      g_variant_new("(@as@as)", stringArray({id, budgetId}), stringArray({"e", "odt"})), shell);
  ASSERT_EQ(narrowed.errorName, "") << narrowed.message;
  const Variant narrowedIds(g_variant_get_child_value(narrowed.value.get(), 0));
  EXPECT_EQ(stringsOf(narrowedIds.get()), std::vector<std::string>{id});

  // An unknown id is skipped rather than answered with an error.
  const Reply metas =
      call("GetResultMetas", g_variant_new("(@as)", stringArray({id, "file:///gone"})), shell);
  ASSERT_EQ(metas.errorName, "") << metas.message;
  const Variant all(g_variant_get_child_value(metas.value.get(), 0));
  ASSERT_EQ(g_variant_n_children(all.get()), 1u) << "none for an id no entry has";
  const Variant meta(g_variant_get_child_value(all.get(), 0));
  const gchar* text = nullptr;
  ASSERT_TRUE(g_variant_lookup(meta.get(), "id", "&s", &text));
  EXPECT_EQ(text, id);
  ASSERT_TRUE(g_variant_lookup(meta.get(), "name", "&s", &text));
  EXPECT_STREQ(text, "Résumé.odt");
  ASSERT_TRUE(g_variant_lookup(meta.get(), "description", "&s", &text));
  EXPECT_EQ(text, (documents / "jobs").string());
  const Variant icon(g_variant_lookup_value(meta.get(), "icon", nullptr));
  ASSERT_TRUE(icon);
  // The icon is a serialized GIcon; it must come back as a themed icon.
  const std::unique_ptr<GIcon, UnrefObject> deserialized(g_icon_deserialize(icon.get()));
  EXPECT_TRUE(G_IS_THEMED_ICON(deserialized.get()));

  // Activating opens through the stub and records the entry again, which moves it to the front of
  // the list.
  const Reply activated = call(
      "ActivateResult", g_variant_new("(s@asu)", id.c_str(), stringArray({"resume"}), 0u), shell);
  ASSERT_EQ(activated.errorName, "") << activated.message;
  EXPECT_EQ(opener.arguments(1), std::vector<std::string>{fileUri(resume)});
  EXPECT_EQ(listedTitles().front(), "Résumé.odt");
}

TEST_F(SearchTest, AnIdWhoseEntryLeftFindsNothing) {
  const std::string id = notesId;
  // Forgetting by title removes the entry the notes id names; both searches must then refuse that
  // id, and the list must not regain it.
  ASSERT_EQ(call("Forget", g_variant_new("(s)", "notes.txt")).errorName, "");
  const Reply metas = call("GetResultMetas", g_variant_new("(@as)", stringArray({id})), shell);
  const Variant all(g_variant_get_child_value(metas.value.get(), 0));
  EXPECT_EQ(g_variant_n_children(all.get()), 0u);
  EXPECT_EQ(call("ActivateResult", g_variant_new("(s@asu)", id.c_str(), stringArray({}), 0u), shell)
                .errorName,
            errorNamed("NoSuchEntry"));
  EXPECT_EQ(call("Run", g_variant_new("(ss)", id.c_str(), ""), runner).errorName,
            errorNamed("NoSuchEntry"));
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Budget", "Résumé.odt"}));
}

// An editor that writes the list in place (its file truncated and written again, as `cat >`
// does) is heard: a Changed signal, the entry gone from List and the search, and opening it
// records nothing again.
TEST_F(SearchTest, AnEditInPlaceIsHeardAndNotUndone) {
  // The notes entry is forgotten in a copy, and the copy's text is then written over the original
  // through a truncating stream: the same file is rewritten rather than replaced by a rename.
  const fs::path list = listDirectory / "pelgrn.ini";
  const TemporaryDirectory copy;
  fs::copy_file(list, copy / "pelgrn.ini");
  ASSERT_TRUE(forgetDocument(copy.path(), "notes.txt"));
  const std::string edited = readText(copy / "pelgrn.ini");
  // `changes` counts the Changed signals seen so far; it must rise after the write.
  const int before = changes;
  {
    std::ofstream inPlace(list, std::ios::binary | std::ios::trunc);
    inPlace << edited;
  }
  EXPECT_TRUE(eventually([&] { return changes > before; })) << service->log();
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Budget", "Résumé.odt"}));
  EXPECT_TRUE(initialResults({"notes"}).empty());
  // Here the id is the bare URI, without the '#' and title.
  const std::string id = fileUri(notes);
  EXPECT_EQ(call("ActivateResult", g_variant_new("(s@asu)", id.c_str(), stringArray({}), 0u), shell)
                .errorName,
            errorNamed("NoSuchEntry"));
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Budget", "Résumé.odt"}));
}

// An application that the opener starts for ActivateResult writes 20 KB to its standard error
// after the call has returned: every write succeeds.
TEST_F(SearchTest, WhatTheOpenerStartsWritesItsErrorsFreely) {
  const fs::path status = directory.path() / "status";
  // A background subshell waits a second, so it writes after ActivateResult has returned and the
  // script has exited. `$?` is the status of `tr`, which is non-zero if its standard error is
  // gone. Writing to .part and renaming means the test never reads a half-written status.
  writeText(opener.program(),
            "#!/bin/sh\n(sleep 1; head -c 20000 /dev/zero | tr '\\0' x >&2; echo $? >" +
                status.string() + ".part; mv " + status.string() + ".part " + status.string() +
                ") &\nexit 0\n");
  const std::string id = notesId;
  const Reply activated =
      call("ActivateResult", g_variant_new("(s@asu)", id.c_str(), stringArray({}), 0u), shell);
  ASSERT_EQ(activated.errorName, "") << activated.message;
  EXPECT_TRUE(eventually([&] { return fs::exists(status); }));
  EXPECT_EQ(readText(status), "0\n");
}

TEST_F(SearchTest, TermsThatAskForNothingOrTooMuchAnswerAtOnce) {
  // No terms, blank terms and a single 1 MiB term all give nothing.
  EXPECT_TRUE(initialResults({}).empty());
  EXPECT_TRUE(initialResults({"", " "}).empty());
  EXPECT_TRUE(initialResults({std::string(1 << 20, 'a')}).empty());
  EXPECT_EQ(initialResults(std::vector<std::string>(10'000, "o")).size(), 3u);
  const std::string hugeQuery(1 << 20, 'x');
  const Reply matched = call("Match", g_variant_new("(s)", hugeQuery.c_str()), runner);
  ASSERT_EQ(matched.errorName, "") << matched.message;
  const Variant matches(g_variant_get_child_value(matched.value.get(), 0));
  EXPECT_EQ(g_variant_n_children(matches.get()), 0u);
  // A list call after the huge Match shows the service still answers.
  EXPECT_EQ(listedTitles().size(), 3u) << "still answering";
}

TEST_F(SearchTest, RunnerMatchesAndRunsAResultAndItsFolder) {
  const std::string id = notesId;
  // Extra spaces and capitals in the query must still give the one notes entry.
  const Reply matched = call("Match", g_variant_new("(s)", "  NOTES  txt "), runner);
  ASSERT_EQ(matched.errorName, "") << matched.message;
  const Variant matches(g_variant_get_child_value(matched.value.get(), 0));
  ASSERT_EQ(g_variant_n_children(matches.get()), 1u);
  const gchar* matchId = nullptr;
  const gchar* text = nullptr;
  const gchar* icon = nullptr;
  gint32 type = 0;
  double relevance = 0;
  GVariant* properties = nullptr;
  // Each match is (id, text, icon, type, relevance, properties); "@a{sv}" hands over a new
  // reference, released by ownedProperties.
  g_variant_get_child(matches.get(), 0, "(&s&s&sid@a{sv})", &matchId, &text, &icon, &type,
                      &relevance, &properties);
  const Variant ownedProperties(properties);
  EXPECT_EQ(matchId, id);
  EXPECT_STREQ(text, "notes.txt");
  EXPECT_STRNE(icon, "");
  const gchar* subtext = nullptr;
  ASSERT_TRUE(g_variant_lookup(properties, "subtext", "&s", &subtext));
  // The subtext is the folder that holds the file.
  EXPECT_EQ(subtext, documents.string());
  const Variant urls(g_variant_lookup_value(properties, "urls", G_VARIANT_TYPE("as")));
  ASSERT_TRUE(urls);
  EXPECT_EQ(stringsOf(urls.get()), std::vector<std::string>{fileUri(notes)});

  // Actions takes no parameters; one action is expected.
  const Reply actions = call("Actions", nullptr, runner);
  ASSERT_EQ(actions.errorName, "") << actions.message;
  const gchar* actionId = nullptr;
  const gchar* actionText = nullptr;
  const Variant list(g_variant_get_child_value(actions.value.get(), 0));
  ASSERT_EQ(g_variant_n_children(list.get()), 1u);
  g_variant_get_child(list.get(), 0, "(&s&s&s)", &actionId, &actionText, &icon);
  EXPECT_STREQ(actionText, "Open containing folder");

  // An empty action id opens the entry itself and records it, so notes.txt overtakes Budget at the
  // front.
  ASSERT_EQ(call("Run", g_variant_new("(ss)", id.c_str(), ""), runner).errorName, "");
  EXPECT_EQ(listedTitles().front(), "notes.txt");
  // The action's id opens the containing folder; the stub then holds both the file's and the
  // folder's URIs.
  ASSERT_EQ(call("Run", g_variant_new("(ss)", id.c_str(), actionId), runner).errorName, "");
  EXPECT_EQ(opener.arguments(2), (std::vector<std::string>{fileUri(notes), fileUri(documents)}));
  EXPECT_EQ(call("Teardown", nullptr, runner).errorName, "");
}

// An alias of a web address (two titles, one command): each has an id of its own, the older can
// be shown and chosen, and an id of an entry that left answers NoSuchEntry.
TEST_F(SearchTest, TwoEntriesWithOneCommandHaveTwoIds) {
  // A second title with the same command makes a second entry, not an update of Budget.
  ASSERT_EQ(
      call("Record", g_variant_new("(ss)", "Budget alias", "https://example.org/budget")).errorName,
      "");
  const std::vector<std::string> ids = initialResults({"example.org"});
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  // The newer alias comes first, and the older keeps the id Budget has in the fixture.
  EXPECT_EQ(ids[1], budgetId);
  EXPECT_EQ(names(ids), (std::vector<std::string>{"Budget alias", "Budget"}));

  ASSERT_EQ(
      call("ActivateResult", g_variant_new("(s@asu)", ids[1].c_str(), stringArray({}), 0u), shell)
          .errorName,
      "");
  EXPECT_EQ(listedTitles().front(), "Budget");
  // Once the alias is forgotten, its id must not fall back on Budget, which shares its command.
  ASSERT_EQ(call("Forget", g_variant_new("(s)", "Budget alias")).errorName, "");
  EXPECT_EQ(call("Run", g_variant_new("(ss)", ids[0].c_str(), ""), runner).errorName,
            errorNamed("NoSuchEntry"));
  // Only the one activation above reached the opener.
  EXPECT_EQ(opener.arguments(1), std::vector<std::string>{"https://example.org/budget"});
}

// However a title is made, the search's names and the runner's texts are safe labels.
TEST_F(SearchTest, HostileTitlesReachTheSearchesAsSafeLabels) {
  for (std::size_t index = 0; index < hostileTitles.size(); ++index) {
    // Each hostile title gets a command of its own, so each is a separate entry, and "hostile" in
    // the command lets every one be found whatever its title holds.
    const std::string command = "https://example.org/hostile/" + std::to_string(index);
    ASSERT_EQ(call("Record", g_variant_new("(ss)", hostileTitles[index].c_str(), command.c_str()))
                  .errorName,
              "")
        << hostileTitles[index];
  }
  const std::vector<std::string> shown = names(initialResults({"hostile"}));
  ASSERT_EQ(shown.size(), hostileTitles.size());
  for (const std::string& name : shown) EXPECT_EQ(unsafeIn(name, 120), "") << name;
  // The last hostile title's U+202E must not reach the label as the character; it is expected
  // written out as text.
  EXPECT_EQ(shown.back().find("\u202E"), std::string::npos);
  EXPECT_NE(shown.back().find("[U+202E]"), std::string::npos) << shown.back();

  const Reply matched = call("Match", g_variant_new("(s)", "hostile"), runner);
  ASSERT_EQ(matched.errorName, "") << matched.message;
  const Variant matches(g_variant_get_child_value(matched.value.get(), 0));
  ASSERT_EQ(g_variant_n_children(matches.get()), hostileTitles.size());
  for (gsize index = 0; index < g_variant_n_children(matches.get()); ++index) {
    const gchar* text = nullptr;
    g_variant_get_child(matches.get(), index, "(&s&s&sid@a{sv})", nullptr, &text, nullptr, nullptr,
                        nullptr, nullptr);
    EXPECT_EQ(unsafeIn(text, 120), "") << text;
  }
}

// The pelgrin-menu processes of this build running on this session bus.
std::vector<pid_t> menusOnThisBus() {
  // A process counts when its exe link points at the pelgrin-menu beside pelgrind and its
  // environment holds this bus's address, so menus of other builds or other sessions are ignored.
  const fs::path program = fs::path(PELGRIND_PATH).parent_path() / "pelgrin-menu";
  const std::string address =
      std::string("DBUS_SESSION_BUS_ADDRESS=") + g_getenv("DBUS_SESSION_BUS_ADDRESS");
  std::vector<pid_t> found;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
    std::error_code error;
    // Entries of /proc that are not processes, or processes of other users, fail here and are
    // skipped, so stoi below only ever sees a process id.
    const fs::path exe = fs::read_symlink(process.path() / "exe", error);
    if (error || exe != program) continue;
    std::ifstream environ(process.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == address) found.push_back(std::stoi(process.path().filename().string()));
    }
  }
  return found;
}

// Five LaunchSearch calls in a row show one window, started on the service's list folder.
TEST_F(SearchTest, LaunchSearchShowsTheOneWindow) {
  if (!fs::exists(fs::path(PELGRIND_PATH).parent_path() / "pelgrin-menu")) {
    GTEST_SKIP() << "pelgrin-menu is not built";
  }
  for (int i = 0; i < 5; ++i) {
    // The leading dash checks that a term is not taken for an option.
    const std::string term = "-term" + std::to_string(i);  // taken as a term, not an option
    ASSERT_EQ(
        call("LaunchSearch", g_variant_new("(@asu)", stringArray({term}), 0u), shell).errorName,
        "");
  }
  // Several menus may run for a while; the test waits until only one is left.
  EXPECT_TRUE(eventually([&] { return menusOnThisBus().size() == 1; }));
  std::this_thread::sleep_for(2s);  // those that lost the name have handed over and ended
  const std::vector<pid_t> menus = menusOnThisBus();
  EXPECT_EQ(menus.size(), 1u);
  for (const pid_t menu : menus) {
    // /proc's cmdline separates the arguments with NUL bytes.
    std::ifstream command(fs::path("/proc") / std::to_string(menu) / "cmdline", std::ios::binary);
    std::string argument;
    std::vector<std::string> arguments;
    while (std::getline(command, argument, '\0')) arguments.push_back(argument);
    // Each menu found is stopped so that none outlives the test.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--dir=" + listDirectory.string()),
              arguments.end())
        << "started on the service's list folder";
    ::kill(menu, SIGTERM);
  }
}

}  // namespace
}  // namespace pelgrin::testing

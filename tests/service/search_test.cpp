// pelgrind in the desktop's search: the shell's search provider (terms, ids, metas, activating a
// result) and the launcher's runner (Match, Actions, Run), opening through a stub opener; ids
// whose entry left, and terms meant to make it hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pelgrin/documents.h>

#include "tests/service/service_fixture.h"
#include "tests/support/opener_stub.h"

namespace pelgrin::testing {
namespace {

constexpr const char* shell = "org.gnome.Shell.SearchProvider2";
constexpr const char* runner = "org.kde.krunner1";

std::vector<std::string> stringsOf(GVariant* array) {
  std::vector<std::string> strings;
  GVariantIter iterator;
  g_variant_iter_init(&iterator, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iterator, "&s", &text)) strings.emplace_back(text);
  return strings;
}

GVariant* stringArray(const std::vector<std::string>& strings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& text : strings) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

class SearchTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    fs::create_directories(documents / "jobs");
    writeText(resume, "cv");
    writeText(notes, "notes");
    service = std::make_unique<Service>(arguments({"--no-follow"}), log);
    service->setEnvironment("PELGRIN_OPENER", opener.program().string());
    for (const auto& [name, value] : environment) service->setEnvironment(name, value);
    service->start();
    ASSERT_TRUE(eventually([&] { return nameOwned(); })) << service->log();
    for (const fs::path& file : {resume, notes}) {
      ASSERT_EQ(call("RecordFile", g_variant_new("(s)", file.c_str())).errorName, "");
    }
    ASSERT_EQ(
        call("Record", g_variant_new("(ss)", "Budget", "https://example.org/budget")).errorName,
        "");
  }

  std::vector<std::string> initialResults(const std::vector<std::string>& terms) {
    const Reply reply =
        call("GetInitialResultSet", g_variant_new("(@as)", stringArray(terms)), shell);
    EXPECT_EQ(reply.errorName, "") << reply.message;
    if (!reply.value) return {};
    const Variant results(g_variant_get_child_value(reply.value.get(), 0));
    return stringsOf(results.get());
  }

  fs::path resume = documents / "jobs" / "Résumé.odt";
  fs::path notes = documents / "notes.txt";
  StubOpener opener{directory.path()};
};

TEST_F(SearchTest, ShellFindsDescribesAndOpensAResult) {
  const std::string id = fileUri(resume);
  EXPECT_EQ(initialResults({"RESUME"}), std::vector<std::string>{id});
  EXPECT_EQ(initialResults({"jobs"}), std::vector<std::string>{id}) << "the folder's name";
  EXPECT_EQ(initialResults({"example.org"}),
            std::vector<std::string>{"https://example.org/budget"});

  const Reply narrowed =
      call("GetSubsearchResultSet",
           g_variant_new("(@as@as)", stringArray({id, "https://example.org/budget"}),
                         stringArray({"e", "odt"})),
           shell);
  ASSERT_EQ(narrowed.errorName, "") << narrowed.message;
  const Variant narrowedIds(g_variant_get_child_value(narrowed.value.get(), 0));
  EXPECT_EQ(stringsOf(narrowedIds.get()), std::vector<std::string>{id});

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
  const std::unique_ptr<GIcon, UnrefObject> deserialized(g_icon_deserialize(icon.get()));
  EXPECT_TRUE(G_IS_THEMED_ICON(deserialized.get()));

  const Reply activated = call(
      "ActivateResult", g_variant_new("(s@asu)", id.c_str(), stringArray({"resume"}), 0u), shell);
  ASSERT_EQ(activated.errorName, "") << activated.message;
  EXPECT_EQ(opener.arguments(1), std::vector<std::string>{id});
  EXPECT_EQ(listedTitles().front(), "Résumé.odt");
}

TEST_F(SearchTest, AnIdWhoseEntryLeftFindsNothing) {
  const std::string id = fileUri(notes);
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
  const fs::path list = listDirectory / "pelgrn.ini";
  const TemporaryDirectory copy;
  fs::copy_file(list, copy / "pelgrn.ini");
  ASSERT_TRUE(forgetDocument(copy.path(), "notes.txt"));
  const std::string edited = readText(copy / "pelgrn.ini");
  const int before = changes;
  {
    std::ofstream inPlace(list, std::ios::binary | std::ios::trunc);
    inPlace << edited;
  }
  EXPECT_TRUE(eventually([&] { return changes > before; })) << service->log();
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Budget", "Résumé.odt"}));
  EXPECT_TRUE(initialResults({"notes"}).empty());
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
  writeText(opener.program(),
            "#!/bin/sh\n(sleep 1; head -c 20000 /dev/zero | tr '\\0' x >&2; echo $? >" +
                status.string() + ".part; mv " + status.string() + ".part " + status.string() +
                ") &\nexit 0\n");
  const std::string id = fileUri(notes);
  const Reply activated =
      call("ActivateResult", g_variant_new("(s@asu)", id.c_str(), stringArray({}), 0u), shell);
  ASSERT_EQ(activated.errorName, "") << activated.message;
  EXPECT_TRUE(eventually([&] { return fs::exists(status); }));
  EXPECT_EQ(readText(status), "0\n");
}

TEST_F(SearchTest, TermsThatAskForNothingOrTooMuchAnswerAtOnce) {
  EXPECT_TRUE(initialResults({}).empty());
  EXPECT_TRUE(initialResults({"", " "}).empty());
  EXPECT_TRUE(initialResults({std::string(1 << 20, 'a')}).empty());
  EXPECT_EQ(initialResults(std::vector<std::string>(10'000, "o")).size(), 3u);
  const std::string hugeQuery(1 << 20, 'x');
  const Reply matched = call("Match", g_variant_new("(s)", hugeQuery.c_str()), runner);
  ASSERT_EQ(matched.errorName, "") << matched.message;
  const Variant matches(g_variant_get_child_value(matched.value.get(), 0));
  EXPECT_EQ(g_variant_n_children(matches.get()), 0u);
  EXPECT_EQ(listedTitles().size(), 3u) << "still answering";
}

TEST_F(SearchTest, RunnerMatchesAndRunsAResultAndItsFolder) {
  const std::string id = fileUri(notes);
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
  g_variant_get_child(matches.get(), 0, "(&s&s&sid@a{sv})", &matchId, &text, &icon, &type,
                      &relevance, &properties);
  const Variant ownedProperties(properties);
  EXPECT_EQ(matchId, id);
  EXPECT_STREQ(text, "notes.txt");
  EXPECT_STRNE(icon, "");
  const gchar* subtext = nullptr;
  ASSERT_TRUE(g_variant_lookup(properties, "subtext", "&s", &subtext));
  EXPECT_EQ(subtext, documents.string());
  const Variant urls(g_variant_lookup_value(properties, "urls", G_VARIANT_TYPE("as")));
  ASSERT_TRUE(urls);
  EXPECT_EQ(stringsOf(urls.get()), std::vector<std::string>{id});

  const Reply actions = call("Actions", nullptr, runner);
  ASSERT_EQ(actions.errorName, "") << actions.message;
  const gchar* actionId = nullptr;
  const gchar* actionText = nullptr;
  const Variant list(g_variant_get_child_value(actions.value.get(), 0));
  ASSERT_EQ(g_variant_n_children(list.get()), 1u);
  g_variant_get_child(list.get(), 0, "(&s&s&s)", &actionId, &actionText, &icon);
  EXPECT_STREQ(actionText, "Open containing folder");

  ASSERT_EQ(call("Run", g_variant_new("(ss)", id.c_str(), ""), runner).errorName, "");
  EXPECT_EQ(listedTitles().front(), "notes.txt");
  ASSERT_EQ(call("Run", g_variant_new("(ss)", id.c_str(), actionId), runner).errorName, "");
  EXPECT_EQ(opener.arguments(2), (std::vector<std::string>{id, fileUri(documents)}));
  EXPECT_EQ(call("Teardown", nullptr, runner).errorName, "");
}

}  // namespace
}  // namespace pelgrin::testing

// Searching the list by terms: folding case and accents, every term in the title or the file's
// path, newest first and nine at most, and terms that ask for nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pelgrin/search.h>

namespace pelgrin {
namespace {

TEST(FoldForSearch, FoldsCaseAndMarksAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Report.PDF", "report.pdf"},
      {"Été à Łódź", "ete a łodz"},  // a stroke is part of the letter, not a mark
      {"Straße STRAẞE Æsop", "strasse strasse æsop"},
      {"e\xCC\x81t\xC3\xA9", "ete"},  // a combining accent, then a precomposed one
      {"ΣΟΦΙΑ σοφίας", "σοφια σοφιασ"},
      {"ЁЛКА Москва", "елка москва"},
      {"İstanbul ılık IŞIK", "istanbul ılık isik"},  // no language's rules: İ is i, ı stays
      {"2×3÷1", "2×3÷1"},
      {"日本語", "日本語"},
      {"bad \xFF\xC3 bytes É", "bad \xFF\xC3 bytes e"},  // kept byte for byte
      {"", ""},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(foldForSearch(text), folded) << text;
}

// What a person types finds the title as it is written, in each script.
TEST(FoldForSearch, TermsFindTitlesInEveryScript) {
  const std::pair<const char*, const char*> cases[] = {
      {"άλφα", "ΆΛΦΑ"},  // Greek with tonos
      {"αλφα", "Άλφα"},
      {"ґанок", "Ґанок"},  // Ukrainian
      {"їжак", "ЇЖАК"},
      {"stefan", "Ștefan"},  // Romanian comma below
      {"tara", "Țară"},
      {"stefan", "Ştefan"},          // and the cedilla written for it
      {"tieng viet", "Tiếng Việt"},  // Vietnamese, two marks on a letter
      {"đuong", "Đường"},
      {"apinyin", "Ǎpinyin"},  // pinyin with caron
      {"nǚ", "NǙ"},
      {"strasse", "STRAẞE"},  // German ß and capital ẞ
      {"STRASSE", "Straße"},
      {"istanbul", "İSTANBUL"},  // Turkish İ folds to i
  };
  for (const auto& [term, title] : cases) {
    EXPECT_NE(foldForSearch(title).find(foldForSearch(term)), std::string::npos)
        << term << " in " << title;
  }
}

ListEntry entry(int position, std::string title, std::string command) {
  return ListEntry{position, "", std::move(title), std::move(command), ""};
}

std::vector<std::string> titlesFound(const std::vector<ListEntry>& list,
                                     const std::vector<std::string>& terms) {
  std::vector<std::string> titles;
  for (const ListEntry& found : searchEntries(list, terms)) titles.push_back(found.title);
  return titles;
}

TEST(SearchEntries, EveryTermInTheTitleOrTheFilesPathNewestFirst) {
  const std::vector<ListEntry> list{
      entry(3, "Résumé.odt", "file:///home/u/Jobs/R%C3%A9sum%C3%A9.odt"),
      entry(2, "notes.txt", "file:///home/u/Jobs/notes.txt"),
      entry(1, "Budget 2026", "https://example.org/sheets/budget"),
      entry(0, "resume-old.txt", "/home/u/archive/resume-old.txt"),
  };
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"resume"}, {"Résumé.odt", "resume-old.txt"}},
      {{"RÉSUMÉ", "odt"}, {"Résumé.odt"}},
      {{"jobs"}, {"Résumé.odt", "notes.txt"}},  // in the path, not the title
      {{"jobs", "budget"}, {}},                 // every term, not any
      {{"example.org"}, {"Budget 2026"}},       // a web address is searched as it is
      {{"%C3"}, {}},                            // a file's path is searched decoded
      {{"", "notes"}, {"notes.txt"}},           // an empty term asks for nothing
      {{}, {}},                                 // nor do no terms at all
      {{"", ""}, {}},
      {{"\xCC\x81"}, {}},  // a term that folds to nothing
  };
  for (const auto& [terms, titles] : cases) {
    EXPECT_EQ(titlesFound(list, terms), titles) << ::testing::PrintToString(terms);
  }
}

TEST(SearchEntries, GivesNineAtMostAndBearsHostileTerms) {
  std::vector<ListEntry> list;
  for (int i = 0; i < 12; ++i) list.push_back(entry(11 - i, "doc " + std::to_string(i), "/d"));
  const std::vector<std::string> found = titlesFound(list, {"doc"});
  ASSERT_EQ(found.size(), maxSearchResults);
  EXPECT_EQ(found.front(), "doc 0");
  EXPECT_EQ(found.back(), "doc 8");

  EXPECT_TRUE(titlesFound(list, {std::string(1 << 20, 'd')}).empty());
  EXPECT_EQ(titlesFound(list, std::vector<std::string>(10'000, "do")).size(), maxSearchResults);
}

}  // namespace
}  // namespace pelgrin

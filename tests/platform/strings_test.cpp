// ByteString and WideString at their edges, the 16-bit cut at a character boundary, and the
// UTF-8 conversions with valid, astral and malformed text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_string.h"
#include "platform/wide_string.h"

namespace {

using platform::ByteString;
using platform::WideString;

// --- ByteString ---------------------------------------------------------------------------------

TEST(ByteStringTest, Erase) {
  struct Case {
    const char* text;
    std::uint16_t position;
    std::uint16_t count;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 0, 2, "cdef"},
      {"abcdef", 2, 2, "abef"},
      {"abcdef", 4, 10, "abcd"},
      {"abcdef", 3, ByteString::npos, "abc"},
      {"abcdef", 6, 1, "abcdef"},
      {"abcdef", 200, ByteString::npos, "abcdef"},
      {"abcdef", 0, ByteString::npos, ""},
      {"", 0, 1, ""},
      {"abcdef", 1, 0, "abcdef"},
  };
  for (const Case& c : cases) {
    ByteString text(c.text);
    text.erase(c.position, c.count);
    EXPECT_EQ(text.view(), c.expected) << c.text << " at " << c.position << " count " << c.count;
  }
}

TEST(ByteStringTest, Find) {
  struct Case {
    const char* text;
    char c;
    std::uint16_t from;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"a=b=c", '=', 0, 1},
      {"a=b=c", '=', 2, 3},
      {"a=b=c", '=', 4, ByteString::npos},
      {"a=b=c", '#', 0, ByteString::npos},
      {"", '=', 0, ByteString::npos},
      {"a=b", '=', 50, ByteString::npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteString(c.text).find(c.c, c.from), c.expected) << c.text << " from " << c.from;
  }
}

TEST(ByteStringTest, ToNumber) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"", 0},      {"abc", 0}, {"12x", 12}, {"-1", -1},        {"70000", 70000},
      {"  42", 42}, {"+5", 5},  {"-", 0},    {"4294967297", 1}, {"2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteString(c.text).toNumber(), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(static_cast<std::uint16_t>(ByteString("70000").toNumber()), 4464);
}

TEST(ByteStringTest, CompareByUnsignedBytesWithinALimit) {
  struct Case {
    const char* text;
    const char* literal;
    std::uint16_t maxChars;
    int expected;
  };
  const Case cases[] = {
      {"Title", "Title", 100, 0}, {"Titl", "Title", 100, -1}, {"Titles", "Title", 100, 1},
      {"", "A", 100, -1},         {"A", "", 100, 1},          {"", "", 100, 0},
      {"Titles", "Title", 5, 0},  {"Abc", "Abd", 2, 0},       {"Abc", "Abd", 3, -1},
      {"b", "a", 0, 0},           {"\xC3\xA9", "z", 100, 1},  {"z", "\xC3\xA9", 100, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteString(c.text).compare(c.literal, c.maxChars), c.expected)
        << '"' << c.text << "\" vs \"" << c.literal << "\" over " << c.maxChars;
  }
}

TEST(ByteStringTest, ZeroBytesAreTextLikeAnyOther) {
  const ByteString text(std::string_view("a\0b", 3));
  EXPECT_EQ(text.length(), 3u);
  EXPECT_EQ(text.find('\0'), 1u);
  EXPECT_EQ(text.compare("a", 100), 1) << "the literal ends where the string goes on";
  EXPECT_FALSE(text.equals("a"));
}

TEST(ByteStringTest, CopiesAreDeepAndNumbersAreWrittenInDecimal) {
  ByteString original("key");
  ByteString copy = original;
  copy.erase(0, 1);
  EXPECT_EQ(original.view(), "key");
  EXPECT_EQ(copy.view(), "ey");
  const auto& same = copy;  // assigned to itself
  copy = same;
  EXPECT_EQ(copy.view(), "ey");
  ByteString moved = std::move(original);
  EXPECT_TRUE(original.empty());
  EXPECT_TRUE(moved.equals("key"));
  EXPECT_TRUE(ByteString(nullptr).empty());

  EXPECT_EQ(ByteString::fromNumber(0).view(), "0");
  EXPECT_EQ(ByteString::fromNumber(-42).view(), "-42");
  EXPECT_EQ(ByteString::fromNumber(9000000000).view(), "9000000000");
}

TEST(CutAtCharacterBoundary, NeverEndsInsideACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";
  const std::string folder = "\xF0\x9F\x97\x82";
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a" + euro, 1, "a"},
      {"a" + euro, 2, "a"},
      {"a" + euro, 3, "a"},
      {"a" + euro, 4, "a" + euro},
      {euro + "b", 3, euro},
      {folder + folder, 7, folder},
      {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
      {"ab\x80\x80\x80\x80\x80", 4, "ab\x80\x80"},  // stray continuations: no character to keep
      {"a\xC3"
       "b",
       2, "a\xC3"},  // a broken sequence is not made worse
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::cutAtCharacterBoundary(c.text, c.limit), c.expected) << "limit " << c.limit;
  }
}

TEST(ByteStringTest, LongTextIsCutTo16BitsAtACharacterBoundary) {
  const std::string ascii(ByteString::maxLength, 'x');
  EXPECT_EQ(ByteString(ascii).length(), ByteString::maxLength);
  EXPECT_EQ(ByteString(ascii + "y").length(), ByteString::maxLength);

  // 0xFFFE ASCII bytes and then a two-byte character: the character does not fit and goes.
  const std::string straddling = std::string(0xFFFE, 'x') + "\xC3\xA9" + "tail";
  const ByteString cut(straddling);
  EXPECT_EQ(cut.length(), 0xFFFE);
  EXPECT_EQ(cut.view().back(), 'x');
}

// --- WideString ---------------------------------------------------------------------------------

TEST(WideStringTest, OwnsItsTextAndHandsItsWordOver) {
  WideString text(u"Title");
  WideString copy = text;
  EXPECT_EQ(copy, text);
  EXPECT_EQ(text.compare(u"Titles"), -1);
  EXPECT_EQ(WideString(u"b").compare(u"a"), 1);
  EXPECT_EQ(copy.compare(text), 0);

  void* word = copy.releaseWord();
  EXPECT_NE(word, nullptr);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(WideString::adoptWord(word), text);

  EXPECT_EQ(WideString(u"").releaseWord(), nullptr) << "the empty string holds no memory";
  EXPECT_TRUE(WideString::adoptWord(nullptr).empty());

  WideString moved = std::move(text);
  EXPECT_TRUE(text.empty());
  const auto& same = moved;  // assigned to itself
  moved = same;
  EXPECT_EQ(moved.view(), u"Title");
}

// --- Conversions --------------------------------------------------------------------------------

TEST(Conversions, ValidTextRoundTripsUnchanged) {
  const std::u16string texts[] = {
      u"",
      u"Recent_Documents",
      u"Grüße, café, naïve",
      u"東京の文書",
      u"\U0001F5C2 folder \U0001F600",
      u"\U00010000\U0010FFFF",
      u"\uFFFF\uFFFD\u0800\u07FF\u0080\u007F",
      std::u16string(u"nul\0inside", 10),
  };
  for (const std::u16string& text : texts) {
    const ByteString bytes = platform::toByteString(WideString(text));
    EXPECT_EQ(bytes.view(), platform::toUtf8(text));
    EXPECT_EQ(platform::toWideString(bytes).view(), text) << platform::toUtf8(text);
  }
  EXPECT_EQ(platform::toUtf8(u"\u00E9\u20AC\U0001F5C2"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x97\x82");
}

TEST(Conversions, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"a\xD800", u"a\uFFFD"},
      {u"\xDC00z", u"\uFFFDz"},
      {u"\xD800\xD800\xDC00", u"\uFFFD\U00010000"},
      {u"\xDC00\xD800", u"\uFFFD\uFFFD"},
      {u"\xD83D!\xDE00", u"\uFFFD!\uFFFD"},
  };
  for (const Case& c : cases) {
    const std::string utf8 = platform::toUtf8(c.text);
    EXPECT_EQ(platform::fromUtf8(utf8), c.expected) << utf8;
  }
}

TEST(Conversions, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong, three bytes
      {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a UTF-16 surrogate in UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
      {"\x80", u"\uFFFD"},
      {"a\xE2\x82", u"a\uFFFD"},  // truncated at the end
      {"\xE2\x82"
       "b",
       u"\uFFFD"
       "b"},  // truncated before ASCII
      {"\xF0\x9F\x97", u"\uFFFD"},
      {"\xF0\x9F\x97\xF0\x9F\x97\x82", u"\uFFFD\U0001F5C2"},
      {"\xC3", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fromUtf8(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(platform::toWideString(ByteString(c.bytes)).view(), c.expected);
  }
}

TEST(Conversions, ToByteStringCutsAtACharacterBoundary) {
  // 0x5555 three-byte characters fill 0xFFFF bytes exactly; one byte more and the last one
  // no longer fits.
  const std::u16string euros(0x5555, u'\u20AC');
  EXPECT_EQ(platform::toByteString(WideString(euros)).length(), 0xFFFF);

  const ByteString cut = platform::toByteString(WideString(u"a" + euros));
  EXPECT_EQ(cut.length(), 1 + 0x5554 * 3);
  const WideString back = platform::toWideString(cut);
  std::u16string expected = u"a";
  expected += euros.substr(1);
  EXPECT_EQ(back.view(), expected) << "whole characters only, none replaced";
}

}  // namespace

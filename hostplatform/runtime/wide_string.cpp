// WideString, the runtime's UTF-16 string, and the UTF-8 conversions between it and ByteString.
// Decoding replaces whatever is not well-formed with U+FFFD and never reads past its input.
#include "platform/wide_string.h"

#include <memory>
#include <utility>

namespace platform {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

std::u16string* makeText(std::u16string_view text) {
  if (text.empty()) return nullptr;
  return std::make_unique<std::u16string>(text).release();
}

void freeText(std::u16string* text) {
  std::unique_ptr<std::u16string> owned(text);
}

bool isHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// What a lead byte promises: the sequence length and the range its second byte must fall in.
// The narrowed second-byte ranges are what exclude overlong forms, UTF-16 surrogates and code
// points above U+10FFFF. A length of 0 marks a byte that can never start a character.
struct LeadByte {
  int length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

LeadByte classifyLead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

WideString::WideString(std::u16string_view text) : text_(makeText(text)) {}

WideString::WideString(std::u16string&& text)
    : text_(text.empty() ? nullptr : std::make_unique<std::u16string>(std::move(text)).release()) {}

WideString::WideString(const WideString& other) : text_(makeText(other.view())) {}

WideString::WideString(WideString&& other) noexcept : text_(other.text_) {
  other.text_ = nullptr;
}

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) {
    std::u16string* copy = makeText(other.view());
    freeText(text_);
    text_ = copy;
  }
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    freeText(text_);
    text_ = other.text_;
    other.text_ = nullptr;
  }
  return *this;
}

WideString::~WideString() {
  freeText(text_);
}

std::u16string_view WideString::view() const noexcept {
  return text_ != nullptr ? std::u16string_view(*text_) : std::u16string_view();
}

int WideString::compare(const WideString& other) const noexcept {
  const int order = view().compare(other.view());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void* WideString::releaseWord() noexcept {
  void* word = text_;
  text_ = nullptr;
  return word;
}

WideString WideString::adoptWord(void* word) noexcept {
  WideString adopted;
  adopted.text_ = static_cast<std::u16string*>(word);
  return adopted;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      const char16_t low = text[++i];
      appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, replacementCharacter);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    const LeadByte expected = classifyLead(lead);
    // Take continuation bytes while they fit; a sequence that breaks off is one maximal
    // invalid subpart and becomes a single U+FFFD, and decoding resumes at the byte that broke
    // it (or just after a byte that cannot lead at all).
    char32_t c = lead & (0x7F >> expected.length);
    int taken = 1;
    while (taken < expected.length && i + taken < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i + taken]);
      const unsigned char low = taken == 1 ? expected.secondLow : 0x80;
      const unsigned char high = taken == 1 ? expected.secondHigh : 0xBF;
      if (byte < low || byte > high) break;
      c = (c << 6) | (byte & 0x3F);
      ++taken;
    }
    if (expected.length != 0 && taken == expected.length) {
      appendUtf16(out, c);
    } else {
      appendUtf16(out, replacementCharacter);
    }
    i += static_cast<std::size_t>(taken);
  }
  return out;
}

ByteString toByteString(const WideString& text, CharacterSet) {
  // UTF-8 is the only character set; ByteString cuts the result at a character boundary.
  return ByteString(toUtf8(text.view()));
}

WideString toWideString(const ByteString& text, CharacterSet) {
  return WideString(fromUtf8(text.view()));  // moved in, not copied
}

}  // namespace platform

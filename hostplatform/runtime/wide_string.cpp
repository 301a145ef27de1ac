// WideString, the runtime's UTF-16 string, and the UTF-8 conversions between it and ByteString.
// Decoding replaces whatever is not well-formed with U+FFFD and never reads past its input. The
// conversions measure their result first and then write it in place, so that each makes exactly
// one allocation: the result's own.
#include "platform/wide_string.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "hostplatform/characters.h"

namespace platform {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// The block's first units hold the length.
using StoredLength = std::uint32_t;
constexpr std::size_t lengthUnits = sizeof(StoredLength) / sizeof(char16_t);

StoredLength lengthOf(const char16_t* block) noexcept {
  StoredLength length = 0;
  std::memcpy(&length, block, sizeof length);
  return length;
}

bool isHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Calls emit(c) for each code point of `text`; an unpaired surrogate is U+FFFD.
template <class Emit>
void decodeUtf16(std::u16string_view text, Emit emit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      const char16_t low = text[++i];
      emit(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      emit(replacementCharacter);
    } else {
      emit(char32_t{unit});
    }
  }
}

// Calls emit(c) for each code point of `text`. A sequence that breaks off is one maximal invalid
// subpart and becomes a single U+FFFD; decoding resumes at the byte that broke it (or just after
// a byte that cannot lead at all).
template <class Emit>
void decodeUtf8(std::string_view text, Emit emit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto leadByte = static_cast<unsigned char>(text[i]);
    if (leadByte < 0x80) {
      emit(char32_t{leadByte});
      ++i;
      continue;
    }
    const host::text::Utf8Lead lead = host::text::classifyLead(leadByte);
    char32_t c = leadByte & (0x7F >> lead.length);
    std::size_t taken = 1;
    while (taken < lead.length && i + taken < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i + taken]);
      if (!host::text::fitsSequence(lead, taken, byte)) break;
      c = (c << 6) | (byte & 0x3F);
      ++taken;
    }
    emit(lead.length != 0 && taken == lead.length ? c : replacementCharacter);
    i += taken;
  }
}

std::size_t utf8Length(char32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::size_t utf16Length(char32_t c) noexcept {
  return c < 0x10000 ? 1 : 2;
}

char* encodeUtf8(char32_t c, char* out) noexcept {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

char16_t* encodeUtf16(char32_t c, char16_t* out) noexcept {
  if (c < 0x10000) {
    *out++ = static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 | (c >> 10));
    *out++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
  return out;
}

// The number of UTF-8 bytes of the whole characters of `text` that fit in `limit` bytes.
std::size_t utf8LengthWithin(std::u16string_view text, std::size_t limit) noexcept {
  std::size_t length = 0;
  bool full = false;
  decodeUtf16(text, [&](char32_t c) {
    if (full || length + utf8Length(c) > limit) {
      full = true;
      return;
    }
    length += utf8Length(c);
  });
  return length;
}

// Writes the UTF-8 form of `text` into `out`, up to `length` bytes, which must end at a
// character boundary.
void writeUtf8(std::u16string_view text, char* out, std::size_t length) noexcept {
  char* const end = out + length;
  decodeUtf16(text, [&](char32_t c) {
    if (out != end) out = encodeUtf8(c, out);
  });
}

std::size_t utf16LengthOf(std::string_view text) {
  std::size_t length = 0;
  decodeUtf8(text, [&](char32_t c) { length += utf16Length(c); });
  return length;
}

void writeUtf16(std::string_view text, char16_t* out) {
  decodeUtf8(text, [&](char32_t c) { out = encodeUtf16(c, out); });
}

}  // namespace

WideString::WideString(Uninitialized, std::size_t length) {
  if (length == 0) return;
  if (length > StoredLength(-1)) throw std::length_error("WideString: text too long");
  block_ = std::make_unique_for_overwrite<char16_t[]>(lengthUnits + length);
  const auto stored = static_cast<StoredLength>(length);
  std::memcpy(block_.get(), &stored, sizeof stored);
}

char16_t* WideString::units() noexcept {
  return block_.get() + lengthUnits;
}

WideString::WideString(std::u16string_view text) : WideString(Uninitialized{}, text.size()) {
  if (!text.empty()) std::memcpy(units(), text.data(), text.size() * sizeof(char16_t));
}

WideString::WideString(const WideString& other) : WideString(other.view()) {}
WideString::WideString(WideString&& other) noexcept = default;

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) *this = WideString(other);
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept = default;
WideString::~WideString() = default;

std::u16string_view WideString::view() const noexcept {
  if (block_ == nullptr) return {};
  return std::u16string_view(block_.get() + lengthUnits, lengthOf(block_.get()));
}

int WideString::compare(const WideString& other) const noexcept {
  const int order = view().compare(other.view());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void* WideString::releaseWord() noexcept {
  return block_.release();
}

WideString WideString::adoptWord(void* word) noexcept {
  WideString adopted;
  adopted.block_.reset(static_cast<char16_t*>(word));
  return adopted;
}

std::string_view toUtf8Within(std::u16string_view text, std::span<char> buffer) noexcept {
  const std::size_t length = utf8LengthWithin(text, buffer.size());
  writeUtf8(text, buffer.data(), length);
  return std::string_view(buffer.data(), length);
}

std::string toUtf8(std::u16string_view text) {
  std::string out(utf8LengthWithin(text, std::string::npos), '\0');
  writeUtf8(text, out.data(), out.size());
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out(utf16LengthOf(text), u'\0');
  writeUtf16(text, out.data());
  return out;
}

ByteString toByteString(const WideString& text, CharacterSet) {
  // UTF-8 is the only character set; whole characters up to the 16-bit length.
  const std::size_t length = utf8LengthWithin(text.view(), ByteString::maxLength);
  return ByteString::filledBy(static_cast<std::uint16_t>(length),
                              [&](char* bytes) { writeUtf8(text.view(), bytes, length); });
}

WideString toWideString(const ByteString& text, CharacterSet) {
  return WideString::filledBy(utf16LengthOf(text.view()),
                              [&](char16_t* units) { writeUtf16(text.view(), units); });
}

}  // namespace platform

// ByteString, the host's counted 8-bit string, and the UTF-8 aware cut that keeps it within its
// 16-bit length.
#include "platform/byte_string.h"

#include <algorithm>
#include <memory>

namespace platform {

namespace {

bool isContinuationByte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The number of bytes a sequence led by `lead` claims; 1 for ASCII and for bytes that cannot
// lead a sequence (they stand alone as invalid bytes).
std::size_t claimedLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Text owned by a ByteString: null stands for the empty string, so an empty ByteString never
// holds memory.
std::string* makeText(std::string_view text) {
  if (text.empty()) return nullptr;
  return std::make_unique<std::string>(text).release();
}

void freeText(std::string* text) {
  std::unique_ptr<std::string> owned(text);
}

}  // namespace

std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // The first byte left out continues a character: step back to that character's lead byte,
  // at most three bytes, and only when the lead really claims the bytes across the cut. Stray
  // continuation bytes belong to no character and may be cut anywhere.
  if (isContinuationByte(static_cast<unsigned char>(text[cut]))) {
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
      const auto byte = static_cast<unsigned char>(text[cut - back]);
      if (isContinuationByte(byte)) continue;
      if (claimedLength(byte) > back) cut -= back;
      break;
    }
  }
  return text.substr(0, cut);
}

ByteString::ByteString(const char* literal)
    : ByteString(literal != nullptr ? std::string_view(literal) : std::string_view()) {}

ByteString::ByteString(std::string_view text)
    : text_(makeText(cutAtCharacterBoundary(text, maxLength))) {}

ByteString ByteString::fromNumber(std::int64_t value) {
  return ByteString(std::to_string(value));
}

ByteString::ByteString(const ByteString& other) : text_(makeText(other.view())) {}

ByteString::ByteString(ByteString&& other) noexcept : text_(other.text_) {
  other.text_ = nullptr;
}

ByteString& ByteString::operator=(const ByteString& other) {
  if (this != &other) {
    std::string* copy = makeText(other.view());
    freeText(text_);
    text_ = copy;
  }
  return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
  if (this != &other) {
    freeText(text_);
    text_ = other.text_;
    other.text_ = nullptr;
  }
  return *this;
}

ByteString::~ByteString() {
  freeText(text_);
}

std::uint16_t ByteString::length() const noexcept {
  return static_cast<std::uint16_t>(view().size());
}

std::string_view ByteString::view() const noexcept {
  return text_ != nullptr ? std::string_view(*text_) : std::string_view();
}

void ByteString::erase(std::uint16_t position, std::uint16_t count) {
  if (position >= length()) return;
  text_->erase(position, count);  // std::string clamps the count to the end
  if (text_->empty()) {
    freeText(text_);
    text_ = nullptr;
  }
}

std::uint16_t ByteString::find(char c, std::uint16_t from) const noexcept {
  // length() never exceeds 0xFFFF, so no position found can be mistaken for npos.
  const std::size_t position = view().find(c, from);
  return position == std::string_view::npos ? npos : static_cast<std::uint16_t>(position);
}

std::int32_t ByteString::toNumber() const noexcept {
  const std::string_view text = view();
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned arithmetic wraps modulo 2^32 by definition, which is the documented overflow.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

int ByteString::compare(const char* literal, std::uint16_t maxChars) const noexcept {
  const std::string_view text = view();
  if (literal == nullptr) literal = "";
  // This string ends at its length (it may hold zero bytes), the literal at its terminator;
  // whichever ends first within maxChars sorts before the other.
  for (std::size_t i = 0; i < maxChars; ++i) {
    const bool textEnded = i >= text.size();
    const bool literalEnded = literal[i] == '\0';
    if (textEnded || literalEnded) {
      if (textEnded && literalEnded) return 0;
      return textEnded ? -1 : 1;
    }
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(literal[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

bool ByteString::equals(const char* literal) const noexcept {
  return view() == (literal != nullptr ? std::string_view(literal) : std::string_view());
}

}  // namespace platform

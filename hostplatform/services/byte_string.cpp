// ByteString, the host's counted 8-bit string, and the UTF-8 aware cut that keeps it within its
// 16-bit length.
#include "platform/byte_string.h"

#include <algorithm>
#include <cstring>

#include "hostplatform/characters.h"

namespace platform {

namespace {

constexpr std::size_t lengthBytes = sizeof(std::uint16_t);

std::uint16_t lengthOf(const char* block) noexcept {
  std::uint16_t length = 0;
  std::memcpy(&length, block, lengthBytes);
  return length;
}

}  // namespace

std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // The first byte left out continues a character: step back to that character's lead byte,
  // at most three bytes, and only when the lead really claims the bytes across the cut. Stray
  // continuation bytes, and bytes that lead nothing, belong to no character and may be cut
  // anywhere.
  if (host::text::isContinuationByte(static_cast<unsigned char>(text[cut]))) {
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
      const auto byte = static_cast<unsigned char>(text[cut - back]);
      if (host::text::isContinuationByte(byte)) continue;
      if (host::text::classifyLead(byte).length > back) cut -= back;
      break;
    }
  }
  return text.substr(0, cut);
}

ByteString::ByteString(Uninitialized, std::uint16_t length) {
  if (length == 0) return;
  block_ = std::make_unique_for_overwrite<char[]>(lengthBytes + length);
  std::memcpy(block_.get(), &length, lengthBytes);
}

char* ByteString::bytes() noexcept {
  return block_.get() + lengthBytes;
}

ByteString::ByteString(const char* literal)
    : ByteString(literal != nullptr ? std::string_view(literal) : std::string_view()) {}

ByteString::ByteString(std::string_view text)
    : ByteString(Uninitialized{},
                 static_cast<std::uint16_t>(cutAtCharacterBoundary(text, maxLength).size())) {
  if (block_ != nullptr) std::memcpy(bytes(), text.data(), length());
}

ByteString ByteString::fromNumber(std::int64_t value) {
  return ByteString(std::to_string(value));
}

ByteString::ByteString(const ByteString& other) : ByteString(other.view()) {}
ByteString::ByteString(ByteString&& other) noexcept = default;

ByteString& ByteString::operator=(const ByteString& other) {
  if (this != &other) *this = ByteString(other);
  return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept = default;
ByteString::~ByteString() = default;

std::uint16_t ByteString::length() const noexcept {
  return block_ != nullptr ? lengthOf(block_.get()) : 0;
}

std::string_view ByteString::view() const noexcept {
  if (block_ == nullptr) return {};
  return std::string_view(block_.get() + lengthBytes, lengthOf(block_.get()));
}

void ByteString::erase(std::uint16_t position, std::uint16_t count) {
  const std::uint16_t length = this->length();
  if (position >= length) return;
  const std::uint16_t erased = std::min<std::uint16_t>(count, length - position);
  const auto kept = static_cast<std::uint16_t>(length - erased);
  if (kept == 0) {
    block_.reset();
    return;
  }
  // The block keeps its size; only the length in front of the bytes shrinks.
  std::memmove(bytes() + position, bytes() + position + erased, kept - position);
  std::memcpy(block_.get(), &kept, lengthBytes);
}

std::uint16_t ByteString::find(char c, std::uint16_t from) const noexcept {
  // length() never exceeds 0xFFFF, so no position found can be mistaken for npos.
  const std::size_t position = view().find(c, from);
  return position == std::string_view::npos ? npos : static_cast<std::uint16_t>(position);
}

std::int32_t ByteString::toNumber() const noexcept {
  const std::string_view text = view();
  std::size_t i = 0;
  while (i < text.size() && host::text::isBlank(text[i])) ++i;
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
  return compareWithLiteral(view(), literal, maxChars);
}

int compareWithLiteral(std::string_view text, const char* literal,
                       std::uint16_t maxChars) noexcept {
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

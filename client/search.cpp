// Searching the list: text folded by libunistring (full case folding, canonical decomposition,
// then the combining marks dropped).
#include <pelgrin/search.h>

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <pelgrin/documents.h>

namespace pelgrin {
namespace {

struct FreeMemory {
  void operator()(std::uint8_t* memory) const noexcept { std::free(memory); }
};

// A run of well-formed UTF-8, case folded and decomposed (NFD), its marks dropped.
void appendFolded(std::string& out, std::string_view run) {
  if (run.empty()) return;
  std::size_t length = 0;
  const std::unique_ptr<std::uint8_t, FreeMemory> folded(
      u8_casefold(reinterpret_cast<const std::uint8_t*>(run.data()), run.size(), nullptr,
                  UNINORM_NFD, nullptr, &length));
  if (!folded) {  // no memory: the run as it is, so that it still finds itself
    out += run;
    return;
  }
  const std::uint8_t* at = folded.get();
  const std::uint8_t* end = at + length;
  while (at < end) {
    ucs4_t c = 0;
    const int size = u8_mbtouc_unsafe(&c, at, static_cast<std::size_t>(end - at));
    if (!uc_is_general_category(c, UC_CATEGORY_M)) {
      out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(size));
    }
    at += size;
  }
}

// Where the command's document is, as a person reads it: a local file's path, else the command.
std::string commandPath(const std::string& command) {
  if (std::optional<std::filesystem::path> path = localFileOf(command)) return path->string();
  return command;
}

}  // namespace

std::string foldForSearch(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  // Well-formed runs are folded; each ill-formed byte is kept as it is.
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    ucs4_t c = 0;
    const int size = u8_mbtoucr(&c, begin + at, text.size() - at);
    if (size > 0) {
      at += static_cast<std::size_t>(size);
      continue;
    }
    appendFolded(folded, text.substr(run, at - run));
    folded += text[at++];
    run = at;
  }
  appendFolded(folded, text.substr(run));
  return folded;
}

std::vector<ListEntry> searchEntries(std::span<const ListEntry> newestFirst,
                                     std::span<const std::string> terms) {
  std::vector<std::string> folded;
  for (const std::string& term : terms) {
    if (std::string fold = foldForSearch(term); !fold.empty()) folded.push_back(std::move(fold));
  }
  std::vector<ListEntry> found;
  if (folded.empty()) return found;
  for (const ListEntry& entry : newestFirst) {
    if (found.size() == maxSearchResults) break;
    const std::string title = foldForSearch(entry.title);
    const std::string path = foldForSearch(commandPath(entry.command));
    const bool matches = std::ranges::all_of(folded, [&](const std::string& term) {
      return title.find(term) != std::string::npos || path.find(term) != std::string::npos;
    });
    if (matches) found.push_back(entry);
  }
  return found;
}

}  // namespace pelgrin

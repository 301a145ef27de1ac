// Parsing and writing of INI text; see ini_text.h for what is kept and where new keys go.
#include "hostplatform/services/ini_text.h"

#include <algorithm>
#include <utility>

#include "hostplatform/services/ini_escape.h"

namespace host::ini {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// Below this many empty slots a group never compacts: small groups are cheap to walk.
constexpr std::size_t compactionThreshold = 64;
constexpr std::size_t smallestIndex = 16;

bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

bool isBlankLine(std::string_view content) noexcept {
  return std::all_of(content.begin(), content.end(), isBlank);
}

// A line without its end: "\n", "\r\n", or, on the last line, nothing or a lone "\r".
std::string_view contentOf(std::string_view rawLine) noexcept {
  if (!rawLine.empty() && rawLine.back() == '\n') rawLine.remove_suffix(1);
  if (!rawLine.empty() && rawLine.back() == '\r') rawLine.remove_suffix(1);
  return rawLine;
}

struct ParsedLine {
  enum class Kind { other, header, key } kind = Kind::other;
  std::string name;  // the group's name or the key
  std::string value;
};

std::optional<std::string> headerName(std::string_view afterBracket) {
  const std::size_t close = findUnescaped(afterBracket, ']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = afterBracket.substr(close + 1);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() != ';' && rest.front() != '#') return std::nullopt;
  return decodeField(afterBracket.substr(0, close));
}

ParsedLine classify(std::string_view content, std::size_t longestKey) {
  std::size_t start = 0;
  while (start < content.size() && isBlank(content[start])) ++start;
  content.remove_prefix(start);
  if (content.empty() || content.front() == ';' || content.front() == '#') return {};
  if (content.front() == '[') {
    std::optional<std::string> name = headerName(content.substr(1));
    if (!name) return {};
    return {ParsedLine::Kind::header, std::move(*name), {}};
  }
  const std::size_t equals = findUnescaped(content, '=');
  if (equals == std::string_view::npos) return {};
  std::string key = decodeField(content.substr(0, equals));
  if (key.size() > longestKey) return {};
  return {ParsedLine::Kind::key, std::move(key), decodeField(content.substr(equals + 1))};
}

}  // namespace

// Builds the text line by line. Lines as read are whole lines, but the file's last one may lack
// its end; whatever comes behind it first ends it.
class LineWriter {
 public:
  LineWriter(std::string_view lineEnd, bool byteOrderMark) : lineEnd_(lineEnd) {
    if (byteOrderMark) out_ = ini::byteOrderMark;
  }

  void lines(std::string_view text) {
    if (text.empty()) return;
    endOpenLine();
    out_ += text;
    open_ = text.back() != '\n';
  }

  void line(std::string_view first, std::string_view second = {}, std::string_view third = {}) {
    endOpenLine();
    out_.append(first).append(second).append(third).append(lineEnd_);
  }

  std::string take() && { return std::move(out_); }

 private:
  void endOpenLine() {
    if (!open_) return;
    // A lone '\r' was read as (part of) the line's end, so only '\n' completes it.
    out_ += out_.back() == '\r' ? std::string_view("\n") : std::string_view(lineEnd_);
    open_ = false;
  }

  std::string_view lineEnd_;
  std::string out_;
  bool open_ = false;
};

// --- IniGroup -----------------------------------------------------------------------------------

std::optional<KeyValue> IniGroup::at(std::size_t position) const {
  if (position >= keyCount()) return std::nullopt;
  const Entry& entry = *slots_[index_.slotAt(position)].entry;
  return KeyValue{entry.first, entry.second.value};
}

const std::string* IniGroup::find(std::string_view key) const {
  const auto found = records_.find(key);
  return found == records_.end() ? nullptr : &found->second.value;
}

std::optional<std::size_t> IniGroup::positionOf(std::string_view key) const {
  const auto found = records_.find(key);
  if (found == records_.end()) return std::nullopt;
  return index_.liveBefore(found->second.slot);
}

void IniGroup::write(std::string_view key, std::string_view value) {
  auto found = records_.find(key);
  if (found == records_.end()) {
    found = records_.emplace(std::string(key), Record{std::string(value), {}, 0}).first;
    appendSlot(*found, {});
    return;
  }
  Record& record = found->second;
  if (record.value != value) {
    record.value.assign(value);
    record.rawLine.clear();
  }
  if (record.slot + 1 == slots_.size()) return;  // last already
  vacateSlot(record.slot);
  appendSlot(*found, {});
}

bool IniGroup::erase(std::string_view key) {
  const auto found = records_.find(key);
  if (found == records_.end()) return false;
  vacateSlot(found->second.slot);
  records_.erase(found);
  return true;
}

void IniGroup::put(std::string key, std::string value, std::string_view rawLine,
                   std::string linesBefore) {
  const auto [found, added] = records_.try_emplace(std::move(key));
  Record& record = found->second;
  if (!added) vacateSlot(record.slot);
  record.value = std::move(value);
  record.rawLine = rawLine;
  appendSlot(*found, std::move(linesBefore));
}

void IniGroup::appendSlot(Entry& entry, std::string linesBefore) {
  entry.second.slot = slots_.size();
  slots_.push_back(Slot{std::move(linesBefore), &entry});
  if (slots_.size() > index_.capacity()) {
    rebuildIndex(std::max(smallestIndex, 2 * slots_.size()));
  } else {
    index_.markLive(slots_.size() - 1);
  }
}

void IniGroup::vacateSlot(std::size_t slot) {
  slots_[slot].entry = nullptr;
  index_.markDead(slot);
  if (slots_[slot].linesBefore.empty()) ++emptySlots_;
  compactIfSparse();
}

// Dropping empty slots once they are half of all keeps every operation amortized O(log n):
// the trim that deletes from the front never walks a long run of dead slots.
void IniGroup::compactIfSparse() {
  if (emptySlots_ < compactionThreshold || 2 * emptySlots_ < slots_.size()) return;
  std::vector<Slot> kept;
  kept.reserve(slots_.size() - emptySlots_);
  for (Slot& slot : slots_) {
    if (slot.entry == nullptr && slot.linesBefore.empty()) continue;
    if (slot.entry != nullptr) slot.entry->second.slot = kept.size();
    kept.push_back(std::move(slot));
  }
  slots_ = std::move(kept);
  emptySlots_ = 0;
  rebuildIndex(std::max(smallestIndex, 2 * slots_.size()));
}

void IniGroup::rebuildIndex(std::size_t capacity) {
  std::vector<bool> isLive(slots_.size());
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    isLive[slot] = slots_[slot].entry != nullptr;
  }
  index_.rebuild(isLive, capacity);
}

void IniGroup::writeTo(LineWriter& out) const {
  if (header_.empty()) {
    out.line("[", escapeGroupName(name_), "]");
  } else {
    out.lines(header_);
  }
  for (const Slot& slot : slots_) {
    out.lines(slot.linesBefore);
    if (slot.entry == nullptr) continue;
    const auto& [key, record] = *slot.entry;
    if (record.rawLine.empty()) {
      out.line(escapeKey(key), "=", escapeValue(record.value));
    } else {
      out.lines(record.rawLine);
    }
  }
  out.lines(tail_);
}

// --- IniDocument --------------------------------------------------------------------------------

// Sorts lines into groups as they come. The lines of a group's first section stay with its
// keys; the lines before the first header and those of a repeated header's section go to chunks
// of their own.
class IniDocument::Parser {
 public:
  Parser(IniDocument& document, std::size_t longestKey)
      : document_(document), longestKey_(longestKey) {}

  void line(std::string_view rawLine) {
    ParsedLine parsed = classify(contentOf(rawLine), longestKey_);
    switch (parsed.kind) {
      case ParsedLine::Kind::header:
        startSection(std::move(parsed.name), rawLine);
        break;
      case ParsedLine::Kind::key:
        if (group_ != nullptr) {
          addKey(std::move(parsed.name), std::move(parsed.value), rawLine);
          break;
        }
        [[fallthrough]];  // a key before any header belongs to no group
      case ParsedLine::Kind::other:
        addOtherLine(rawLine);
        break;
    }
  }

  void finish() { finishSection(); }

 private:
  void startSection(std::string name, std::string_view rawLine) {
    finishSection();
    if (IniGroup* existing = document_.findGroup(name)) {
      group_ = existing;
      firstSection_ = false;
      looseChunk_ = document_.chunks_.size();
      document_.chunks_.push_back(Chunk{nullptr, std::string(rawLine)});
      return;
    }
    group_ = &document_.group(name);
    group_->header_ = rawLine;
    firstSection_ = true;
  }

  void addKey(std::string key, std::string value, std::string_view rawLine) {
    if (!firstSection_) {
      group_->put(std::move(key), std::move(value), rawLine, {});
      return;
    }
    group_->put(std::move(key), std::move(value), rawLine, std::move(pending_));
    pending_.clear();
    pendingUpToLastText_ = 0;
    sectionHasKeys_ = true;
  }

  void addOtherLine(std::string_view rawLine) {
    if (group_ == nullptr || !firstSection_) {
      if (looseChunk_ == noChunk) {
        looseChunk_ = document_.chunks_.size();
        document_.chunks_.push_back(Chunk{});
      }
      document_.chunks_[looseChunk_].lines += rawLine;
      return;
    }
    pending_ += rawLine;
    if (!isBlankLine(contentOf(rawLine))) pendingUpToLastText_ = pending_.size();
  }

  // The lines behind the section's last key become the group's tail. A section without keys
  // keeps its text lines in front of where new keys go and only its blank lines behind.
  void finishSection() {
    if (group_ != nullptr && firstSection_) {
      if (!sectionHasKeys_ && pendingUpToLastText_ > 0) {
        group_->slots_.push_back(IniGroup::Slot{pending_.substr(0, pendingUpToLastText_), nullptr});
        pending_.erase(0, pendingUpToLastText_);
      }
      group_->tail_ = std::move(pending_);
    }
    pending_.clear();
    pendingUpToLastText_ = 0;
    sectionHasKeys_ = false;
  }

  static constexpr std::size_t noChunk = static_cast<std::size_t>(-1);

  IniDocument& document_;
  std::size_t longestKey_;
  IniGroup* group_ = nullptr;  // the group that keys read now belong to
  bool firstSection_ = false;  // whether they stand under the group's first header
  std::size_t looseChunk_ = noChunk;
  std::string pending_;  // lines read since the section's last key
  std::size_t pendingUpToLastText_ = 0;
  bool sectionHasKeys_ = false;
};

IniDocument IniDocument::parse(std::string_view text, std::size_t longestKey) {
  IniDocument document;
  if (text.starts_with(byteOrderMark)) {
    document.byteOrderMark_ = true;
    text.remove_prefix(byteOrderMark.size());
  }
  const std::size_t firstEnd = text.find('\n');
  if (firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r') {
    document.lineEnd_ = "\r\n";
  }
  Parser parser(document, longestKey);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    parser.line(text.substr(0, length));
    text.remove_prefix(length);
  }
  parser.finish();
  return document;
}

std::string IniDocument::write() const {
  LineWriter out(lineEnd_, byteOrderMark_);
  for (const Chunk& chunk : chunks_) {
    if (chunk.group != nullptr) {
      chunk.group->writeTo(out);
    } else {
      out.lines(chunk.lines);
    }
  }
  return std::move(out).take();
}

IniGroup* IniDocument::findGroup(std::string_view name) {
  const auto found = groupsByName_.find(name);
  return found == groupsByName_.end() ? nullptr : found->second;
}

IniGroup& IniDocument::group(std::string_view name) {
  if (IniGroup* existing = findGroup(name)) return *existing;
  auto added = std::make_unique<IniGroup>(std::string(name));
  IniGroup& group = *added;
  chunks_.push_back(Chunk{std::move(added), {}});
  groupOrder_.push_back(&group);
  groupsByName_.emplace(group.name(), &group);
  return group;
}

std::vector<IniDocument::GroupContents> IniDocument::contents() const {
  std::vector<GroupContents> all;
  for (const IniGroup* group : groupOrder_) {
    GroupContents& contents = all.emplace_back(group->name(), GroupContents::second_type());
    for (std::size_t i = 0; i < group->keyCount(); ++i) {
      const KeyValue entry = *group->at(i);
      contents.second.emplace_back(entry.key, entry.value);
    }
  }
  return all;
}

}  // namespace host::ini

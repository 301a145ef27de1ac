// Parsing and writing of INI text; see ini_text.h for what is kept, where new keys go and how the
// document is held.
#include "hostplatform/services/ini_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "hostplatform/characters.h"
#include "hostplatform/services/ini_escape.h"

namespace host::ini {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// Below this many empty slots a group never compacts: small groups are cheap to walk.
constexpr std::size_t compactionThreshold = 64;
// Up to this many slots a group finds keys and positions by walking its slots, and needs no index;
// up to this many groups, a document finds a group by walking them.
constexpr std::size_t walkedSlots = 64;
constexpr std::size_t walkedGroups = 8;
constexpr std::size_t smallestIndex = 16;
constexpr std::uint32_t noSlot = OpenIndex::none;

bool isBlankLine(std::string_view content) noexcept {
  return std::all_of(content.begin(), content.end(), host::text::isBlank);
}

std::string_view skipBlanks(std::string_view text) noexcept {
  while (!text.empty() && host::text::isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// A line without its end: "\n", "\r\n", or, on the last line, nothing or a lone "\r".
std::string_view contentOf(std::string_view rawLine) noexcept {
  if (!rawLine.empty() && rawLine.back() == '\n') rawLine.remove_suffix(1);
  if (!rawLine.empty() && rawLine.back() == '\r') rawLine.remove_suffix(1);
  return rawLine;
}

// The first line of `text`, its end included.
std::string_view firstLine(std::string_view text) noexcept {
  const std::size_t end = text.find('\n');
  return text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
}

// Grows `span` by `next`, which follows it in the same text.
void extend(std::string_view& span, std::string_view next) noexcept {
  span = span.empty() ? next : std::string_view(span.data(), span.size() + next.size());
}

// Adds a line to runs of text, joining it to the last run when it follows that run.
void appendRun(std::vector<std::string_view>& runs, std::string_view line) {
  if (!runs.empty() && runs.back().data() + runs.back().size() == line.data()) {
    extend(runs.back(), line);
  } else {
    runs.push_back(line);
  }
}

// Makes sure that one more push_back cannot fail, growing as push_back would.
template <class T>
void reserveOneMore(std::vector<T>& items) {
  if (items.size() == items.capacity()) items.reserve(std::max<std::size_t>(8, 2 * items.size()));
}

// What a line of the file is, with the raw text of its parts.
struct ParsedLine {
  enum class Kind { other, header, key } kind = Kind::other;
  std::string_view name;  // the group's name or the key, as written
  std::string_view value;
};

ParsedLine classify(std::string_view content) noexcept {
  content = skipBlanks(content);
  if (content.empty() || content.front() == ';' || content.front() == '#') return {};
  if (content.front() == '[') {
    const std::string_view afterBracket = content.substr(1);
    const std::size_t close = findUnescaped(afterBracket, ']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = skipBlanks(afterBracket.substr(close + 1));
    if (!rest.empty() && rest.front() != ';' && rest.front() != '#') return {};
    return {ParsedLine::Kind::header, afterBracket.substr(0, close), {}};
  }
  const std::size_t equals = findUnescaped(content, '=');
  if (equals == std::string_view::npos) return {};
  return {ParsedLine::Kind::key, content.substr(0, equals), content.substr(equals + 1)};
}

// How many lines of the section that starts with `text` may be keys: those with a '=', up to
// the next line that starts like a header. A bound to size the group by, not an exact count.
std::size_t keyLinesAhead(std::string_view text) noexcept {
  std::size_t lines = 0;
  while (!text.empty()) {
    const std::string_view line = firstLine(text);
    const std::string_view content = skipBlanks(line);
    if (!content.empty() && content.front() == '[') break;
    if (line.find('=') != std::string_view::npos) ++lines;
    text.remove_prefix(line.size());
  }
  return lines;
}

}  // namespace

// Builds the text line by line. Lines as read are whole lines, but the file's last one may lack
// its end; whatever comes behind it first ends it.
class LineWriter {
 public:
  LineWriter(std::string_view lineEnd, bool byteOrderMark, std::size_t sizeHint)
      : lineEnd_(lineEnd) {
    out_.reserve(sizeHint);
    if (byteOrderMark) out_ = ini::byteOrderMark;
  }

  void lines(std::string_view text) {
    if (text.empty()) return;
    endOpenLine();
    out_ += text;
    open_ = text.back() != '\n';
  }

  void header(std::string_view name) {
    endOpenLine();
    out_ += '[';
    appendEscapedGroupName(out_, name);
    out_ += ']';
    out_ += lineEnd_;
  }

  void keyLine(std::string_view key, std::string_view value) {
    endOpenLine();
    appendEscapedKey(out_, key);
    out_ += '=';
    appendEscapedValue(out_, value);
    out_ += lineEnd_;
  }

  std::string take() && { return std::move(out_); }

 private:
  void endOpenLine() {
    if (!open_) return;
    // A lone '\r' was read as (part of) the line's end, so only '\n' completes it.
    out_ += out_.back() == '\r' ? std::string_view("\n") : lineEnd_;
    open_ = false;
  }

  std::string_view lineEnd_;
  std::string out_;
  bool open_ = false;
};

// --- IniGroup -----------------------------------------------------------------------------------

std::optional<KeyValue> IniGroup::at(std::size_t position) const {
  if (position >= keyCount()) return std::nullopt;
  const Slot& slot = slots_[slotAt(position)];
  return KeyValue{slot.key, slot.value};
}

std::optional<std::string_view> IniGroup::find(std::string_view key) const {
  const std::uint32_t slot = slotOf(key, hashFor(key));
  if (slot == noSlot) return std::nullopt;
  return slots_[slot].value;
}

std::optional<std::size_t> IniGroup::positionOf(std::string_view key) const {
  const std::uint32_t slot = slotOf(key, hashFor(key));
  if (slot == noSlot) return std::nullopt;
  if (indexed()) return positions_.liveBefore(slot);
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.begin() + slot,
                                                [](const Slot& each) { return each.live(); }));
}

// Everything that can fail is done before the group changes, so a failure leaves it as it was.
void IniGroup::write(std::string_view key, std::string_view value) {
  const MaybeHash hash = hashFor(key);
  const std::uint32_t slot = slotOf(key, hash);
  if (slot == noSlot) {
    appendSlot(writtenSlot(key, value), hash);
    return;
  }
  const bool changes = slots_[slot].value != value;
  const bool moves = slot + 1 != slots_.size();  // a key the group holds goes last
  Slot written;
  if (changes) written = writtenSlot(key, value);
  if (moves) makeRoomForOneMore();
  if (changes) {
    Slot& changed = slots_[slot];
    changed.lines = changed.linesBefore();  // the line as read no longer says what it holds
    changed.key = written.key;
    changed.value = written.value;
    changed.fields = std::move(written.fields);
  }
  if (moves) placeSlot(vacateSlot(slot, hash), hash);
}

bool IniGroup::erase(std::string_view key) {
  const MaybeHash hash = hashFor(key);
  const std::uint32_t slot = slotOf(key, hash);
  if (slot == noSlot) return false;
  vacateSlot(slot, hash);
  return true;
}

IniGroup::Slot IniGroup::writtenSlot(std::string_view key, std::string_view value) {
  Slot slot;
  // A live slot's key always points somewhere, also when it is empty.
  static constexpr char noBytes[1] = {};
  slot.key = std::string_view(noBytes, 0);
  slot.value = slot.key;
  if (key.size() + value.size() != 0) {
    slot.fields = std::make_unique_for_overwrite<char[]>(key.size() + value.size());
    char* const bytes = slot.fields.get();
    std::copy(key.begin(), key.end(), bytes);
    std::copy(value.begin(), value.end(), bytes + key.size());
    slot.key = std::string_view(bytes, key.size());
    slot.value = std::string_view(bytes + key.size(), value.size());
  }
  return slot;
}

void IniGroup::reserve(std::size_t keys) {
  slots_.reserve(keys);
  if (keys <= walkedSlots) return;
  keys_.reset(keys);
  positions_ = LiveSlotIndex(keys);
  lookup_ = Lookup::indexed;
}

void IniGroup::put(Slot slot) {
  const MaybeHash hash = hashFor(slot.key);
  put(std::move(slot), hash);
}

IniGroup::MaybeHash IniGroup::prefetchKey(std::string_view key) const noexcept {
  const MaybeHash hash = hashFor(key);
  if (hash) keys_.prefetch(*hash);
  return hash;
}

void IniGroup::put(Slot slot, MaybeHash hash) {
  const std::uint32_t earlier = slotOf(slot.key, hash);
  if (earlier != noSlot) vacateSlot(earlier, hash);  // the later line wins
  appendSlot(std::move(slot), hash);
}

void IniGroup::putLines(std::string_view lines) {
  Slot slot;
  slot.lines = lines;
  slot.before = lines.size();
  appendSlot(std::move(slot), std::nullopt);
}

IniGroup::MaybeHash IniGroup::hashFor(std::string_view key) const {
  if (!indexed()) return std::nullopt;
  return hashOfName(key);
}

std::uint32_t IniGroup::slotOf(std::string_view key, MaybeHash hash) const {
  if (indexed()) {
    return keys_.find(hash ? *hash : hashOfName(key),
                      [&](std::uint32_t slot) { return slots_[slot].key == key; });
  }
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].live() && slots_[slot].key == key) return static_cast<std::uint32_t>(slot);
  }
  return noSlot;
}

std::size_t IniGroup::slotAt(std::size_t position) const noexcept {
  if (indexed()) return positions_.slotAt(position);
  std::size_t slot = 0;
  for (;; ++slot) {
    if (slots_[slot].live() && position-- == 0) return slot;
  }
}

void IniGroup::appendSlot(Slot slot, MaybeHash hash) {
  makeRoomForOneMore();
  placeSlot(std::move(slot), hash);
}

void IniGroup::makeRoomForOneMore() {
  if (slots_.size() >= OpenIndex::maxItem) throw std::length_error("IniGroup: too many lines");
  if (slots_.size() == slots_.capacity()) {
    slots_.reserve(std::max<std::size_t>(8, 2 * slots_.size()));
  }
  const std::size_t room = std::max(smallestIndex, 2 * (slots_.size() + 1));
  if (!indexed()) {
    if (slots_.size() + 1 > walkedSlots) buildIndex(room);
    return;
  }
  if (slots_.size() + 1 > positions_.capacity()) {
    LiveSlotIndex positions(room);
    positions.fill(slots_.size(), [&](std::size_t slot) { return slots_[slot].live(); });
    positions_ = std::move(positions);
  }
  keys_.makeRoomForOneMore();
}

void IniGroup::buildIndex(std::size_t capacity) {
  OpenIndex keys;
  keys.reset(liveKeys_ + 1);
  LiveSlotIndex positions(capacity);
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].live()) keys.insert(hashOfName(slots_[slot].key), slot);
  }
  positions.fill(slots_.size(), [&](std::size_t slot) { return slots_[slot].live(); });
  keys_ = std::move(keys);
  positions_ = std::move(positions);
  lookup_ = Lookup::indexed;
}

void IniGroup::placeSlot(Slot slot, MaybeHash hash) {
  slots_.push_back(std::move(slot));
  const std::size_t number = slots_.size() - 1;
  if (!slots_[number].live()) return;
  ++liveKeys_;
  if (!indexed()) return;
  keys_.insert(hash ? *hash : hashOfName(slots_[number].key), number);
  if (lookup_ == Lookup::indexed) positions_.markLive(number);
}

void IniGroup::settlePositions() noexcept {
  if (lookup_ != Lookup::indexedDeferred) return;
  lookup_ = Lookup::indexed;
  positions_.refill(slots_.size(), [&](std::size_t slot) { return slots_[slot].live(); });
}

IniGroup::Slot IniGroup::vacateSlot(std::uint32_t number, MaybeHash hash) noexcept {
  Slot& slot = slots_[number];
  if (indexed()) {
    keys_.erase(hash ? *hash : hashOfName(slot.key), number);
    if (lookup_ == Lookup::indexed) positions_.markDead(number);
  }
  --liveKeys_;
  Slot taken;
  taken.lines = slot.line();
  taken.key = std::exchange(slot.key, {});
  taken.value = std::exchange(slot.value, {});
  taken.fields = std::move(slot.fields);
  slot.lines = slot.linesBefore();
  if (slot.lines.empty()) ++emptySlots_;
  compactIfSparse();
  return taken;
}

// Dropping empty slots once they are half of all keeps every operation amortized O(log n):
// the trim that deletes from the front never walks a long run of dead slots. Compaction only
// saves time and memory, so without the memory for it the group goes on as it is.
void IniGroup::compactIfSparse() noexcept {
  if (emptySlots_ < compactionThreshold || 2 * emptySlots_ < slots_.size()) return;
  const std::size_t keptSlots = slots_.size() - emptySlots_;
  const bool staysIndexed = keptSlots > walkedSlots;
  std::vector<std::uint32_t> renumbered;
  LiveSlotIndex positions;
  try {
    if (staysIndexed) {
      renumbered.assign(slots_.size(), noSlot);
      positions = LiveSlotIndex(std::max(smallestIndex, 2 * keptSlots));
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  std::size_t kept = 0;
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot].live() && slots_[slot].lines.empty()) continue;
    if (staysIndexed) renumbered[slot] = static_cast<std::uint32_t>(kept);
    if (kept != slot) slots_[kept] = std::move(slots_[slot]);
    ++kept;
  }
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(kept), slots_.end());
  emptySlots_ = 0;
  if (staysIndexed) {
    keys_.renumber([&](std::uint32_t slot) { return renumbered[slot]; });
    positions.fill(slots_.size(), [&](std::size_t slot) { return slots_[slot].live(); });
  } else {
    keys_ = OpenIndex();
    lookup_ = Lookup::walked;
  }
  positions_ = std::move(positions);
}

void IniGroup::writeTo(LineWriter& out) const {
  if (header_.empty()) {
    out.header(name_);
  } else {
    out.lines(header_);
  }
  for (const Slot& slot : slots_) {
    out.lines(slot.linesBefore());
    if (!slot.live()) continue;
    if (slot.line().empty()) {
      out.keyLine(slot.key, slot.value);
    } else {
      out.lines(slot.line());
    }
  }
  out.lines(tail_);
}

// --- IniDocument --------------------------------------------------------------------------------

// Sorts lines into groups as they come. The lines of a group's first section stay with its
// keys; the lines before the first header and those of a repeated header's section go to chunks
// of their own. All of them are views of the document's text; the lines of a first section
// follow each other in it, so the lines pending in front of the next key are one run.
class IniDocument::Parser {
 public:
  Parser(IniDocument& document, std::size_t longestKey)
      : document_(document), longestKey_(longestKey) {}

  void parse(std::string_view text) {
    while (!text.empty()) {
      const std::string_view rawLine = firstLine(text);
      text.remove_prefix(rawLine.size());
      line(rawLine, text);
    }
    finishSection();
  }

 private:
  void line(std::string_view rawLine, std::string_view rest) {
    const ParsedLine parsed = classify(contentOf(rawLine));
    switch (parsed.kind) {
      case ParsedLine::Kind::header:
        startSection(decodeField(parsed.name), rawLine, rest);
        return;
      case ParsedLine::Kind::key:
        if (group_ != nullptr && addKey(parsed, rawLine)) return;
        break;  // a key before any header belongs to no group
      case ParsedLine::Kind::other:
        break;
    }
    addOtherLine(rawLine);
  }

  void startSection(std::string name, std::string_view rawLine, std::string_view rest) {
    finishSection();
    if (IniGroup* existing = document_.findGroup(name)) {
      group_ = existing;
      group_->deferPositions();
      firstSection_ = false;
      looseChunk_ = document_.chunks_.size();
      document_.chunks_.push_back(Chunk{nullptr, {rawLine}});
      return;
    }
    group_ = &document_.group(name);
    group_->header_ = rawLine;
    group_->reserve(keyLinesAhead(rest));
    group_->deferPositions();
    firstSection_ = true;
  }

  // Returns false for a key too long to take, which stays a line that is not understood.
  bool addKey(const ParsedLine& parsed, std::string_view rawLine) {
    IniGroup::Slot slot = keySlot(parsed);
    if (slot.key.size() > longestKey_) return false;
    slot.lines = rawLine;
    if (firstSection_) {
      // The pending lines stand right in front of the key's line: one run of the text.
      slot.before = pending_.size();
      extend(pending_, rawLine);
      slot.lines = pending_;
      pending_ = {};
      pendingUpToLastText_ = 0;
      sectionHasKeys_ = true;
    }
    putLater(std::move(slot));
    return true;
  }

  // A key's slot goes into the group a few keys after it was read, once the bucket where its
  // lookup starts has been fetched: in a large group, that is the one access per key that
  // misses the caches.
  void putLater(IniGroup::Slot slot) {
    if (keysHeld_ == keysAhead) putOldest();
    const IniGroup::MaybeHash hash = group_->prefetchKey(slot.key);
    ahead_[(firstAhead_ + keysHeld_) % keysAhead] = Ahead{std::move(slot), hash};
    ++keysHeld_;
  }
  void putOldest() {
    Ahead& oldest = ahead_[firstAhead_];
    firstAhead_ = (firstAhead_ + 1) % keysAhead;
    --keysHeld_;
    group_->put(std::move(oldest.slot), oldest.hash);
  }
  // Puts every key read ahead: before anything else looks at or changes the group.
  void putAll() {
    while (keysHeld_ > 0) putOldest();
  }

  // The key and value of a key line: views of the line, or decoded into a block of their own
  // when they hold escapes.
  static IniGroup::Slot keySlot(const ParsedLine& parsed) {
    IniGroup::Slot slot;
    const bool decodeKey = needsDecoding(parsed.name);
    const bool decodeValue = needsDecoding(parsed.value);
    if (!decodeKey && !decodeValue) {
      slot.key = trimBlanks(parsed.name);
      slot.value = trimBlanks(parsed.value);
      return slot;
    }
    slot.fields = std::make_unique_for_overwrite<char[]>(parsed.name.size() + parsed.value.size());
    char* next = slot.fields.get();
    const auto decoded = [&next](std::string_view raw, bool decode) {
      if (!decode) return trimBlanks(raw);
      const std::string_view field(next, decodeFieldInto(raw, next));
      next += field.size();
      return field;
    };
    slot.key = decoded(parsed.name, decodeKey);
    slot.value = decoded(parsed.value, decodeValue);
    return slot;
  }

  void addOtherLine(std::string_view rawLine) {
    if (group_ == nullptr || !firstSection_) {
      if (looseChunk_ == noChunk) {
        looseChunk_ = document_.chunks_.size();
        document_.chunks_.push_back(Chunk{});
      }
      appendRun(document_.chunks_[looseChunk_].lines, rawLine);
      return;
    }
    extend(pending_, rawLine);
    if (!isBlankLine(contentOf(rawLine))) pendingUpToLastText_ = pending_.size();
  }

  // The lines behind the section's last key become the group's tail. A section without keys
  // keeps its text lines in front of where new keys go and only its blank lines behind.
  void finishSection() {
    if (group_ != nullptr) putAll();
    if (group_ != nullptr && firstSection_) {
      if (!sectionHasKeys_ && pendingUpToLastText_ > 0) {
        group_->putLines(pending_.substr(0, pendingUpToLastText_));
        pending_.remove_prefix(pendingUpToLastText_);
      }
      group_->tail_ = pending_;
    }
    if (group_ != nullptr) group_->settlePositions();
    pending_ = {};
    pendingUpToLastText_ = 0;
    sectionHasKeys_ = false;
  }

  static constexpr std::size_t noChunk = static_cast<std::size_t>(-1);

  static constexpr std::size_t keysAhead = 8;
  struct Ahead {
    IniGroup::Slot slot;
    IniGroup::MaybeHash hash;
  };

  IniDocument& document_;
  std::size_t longestKey_;
  std::array<Ahead, keysAhead> ahead_;  // keys read and not yet put, oldest first from firstAhead_
  std::size_t firstAhead_ = 0;
  std::size_t keysHeld_ = 0;
  IniGroup* group_ = nullptr;  // the group that keys read now belong to
  bool firstSection_ = false;  // whether they stand under the group's first header
  std::size_t looseChunk_ = noChunk;
  std::string_view pending_;  // lines read since the section's last key
  std::size_t pendingUpToLastText_ = 0;
  bool sectionHasKeys_ = false;
};

IniDocument IniDocument::parse(std::string text, std::size_t longestKey) {
  IniDocument document;
  if (text.empty()) return document;
  document.text_ = std::make_unique<const std::string>(std::move(text));
  std::string_view rest = *document.text_;
  if (rest.starts_with(byteOrderMark)) {
    document.byteOrderMark_ = true;
    rest.remove_prefix(byteOrderMark.size());
  }
  const std::size_t firstEnd = rest.find('\n');
  if (firstEnd != std::string_view::npos && firstEnd > 0 && rest[firstEnd - 1] == '\r') {
    document.lineEnd_ = "\r\n";
  }
  Parser(document, longestKey).parse(rest);
  return document;
}

std::string IniDocument::write() const {
  // Mostly the text as read, and a few lines more.
  const std::size_t sizeHint = (text_ != nullptr ? text_->size() : 0) + 256;
  LineWriter out(lineEnd_, byteOrderMark_, sizeHint);
  for (const Chunk& chunk : chunks_) {
    if (chunk.group != nullptr) {
      chunk.group->writeTo(out);
    } else {
      for (const std::string_view run : chunk.lines) out.lines(run);
    }
  }
  return std::move(out).take();
}

IniGroup* IniDocument::findGroup(std::string_view name) {
  if (groupOrder_.size() <= walkedGroups) {
    for (IniGroup* group : groupOrder_) {
      if (group->name() == name) return group;
    }
    return nullptr;
  }
  const std::uint32_t found = groupsByName_.find(
      hashOfName(name), [&](std::uint32_t group) { return groupOrder_[group]->name() == name; });
  return found == OpenIndex::none ? nullptr : groupOrder_[found];
}

IniGroup& IniDocument::group(std::string_view name) {
  if (IniGroup* existing = findGroup(name)) return *existing;
  // What can fail comes first, so that a failure adds nothing.
  auto added = std::make_unique<IniGroup>(std::string(name));
  IniGroup& group = *added;
  reserveOneMore(chunks_);
  reserveOneMore(groupOrder_);
  const std::size_t number = groupOrder_.size();
  if (number == walkedGroups) {
    // From here on there are too many to walk: index them all, this one included.
    OpenIndex index;
    index.reset(2 * (number + 1));
    for (std::size_t each = 0; each < number; ++each) {
      index.insert(hashOfName(groupOrder_[each]->name()), each);
    }
    index.insert(hashOfName(name), number);
    groupsByName_ = std::move(index);
  } else if (number > walkedGroups) {
    groupsByName_.insert(hashOfName(name), number);
  }
  chunks_.push_back(Chunk{std::move(added), {}});
  groupOrder_.push_back(&group);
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

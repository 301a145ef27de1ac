// The INI core of ConfigFile: a document parsed from text and written back to text, with no file
// I/O, so that it can be driven on its own (parse -> write -> parse gives the same groups, keys
// and values).
//
// What a document keeps:
// - Every line that is not a key or a group header (comments, blank lines, lines not
//   understood, keys standing before the first header) is written back byte for byte, line end
//   included, where it stood. A key line that was not changed is written back as it was read.
// - A UTF-8 byte-order mark is kept; new lines use the line end of the file's first line
//   (CRLF or LF).
// - A key that a group holds twice is read as if it were written twice: the later value wins
//   and the key takes the later position; the earlier line is dropped on write.
// - A group whose header occurs twice is one group: the keys under every header belong to it,
//   in file order, and are written under the first header. Later headers stay where they were,
//   with the comments and other lines below them, but no keys.
// - New keys go behind the last key of their group (ahead of the comments and blank lines
//   that follow it); a group with no keys takes them behind its last line that is not blank. A
//   new group goes at the end of the file.
//
// How it is held: the document owns the text it was parsed from and points into it. A key line
// costs one slot in its group's array and nothing on the heap of its own; only a key or value
// that had to be decoded (it holds an escape) or that was written has bytes of its own, in one
// block per slot. A group of more than a few dozen slots finds keys through one flat hash index
// and positions through a Fenwick tree, both sized for the group's lines before its keys are
// read; a smaller group walks its slots and needs neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostplatform/services/live_slot_index.h"
#include "hostplatform/services/open_index.h"

namespace host::ini {

class LineWriter;

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// One group: its keys in position order, and the lines between them. Keys are found by name in
// O(1); positions, counts and deletes anywhere take O(log n) amortized. Views that a group hands
// out last until its next change.
class IniGroup {
 public:
  // A group that no file held; its header is written when the document is.
  explicit IniGroup(std::string name) : name_(std::move(name)) {}
  IniGroup(const IniGroup&) = delete;
  IniGroup& operator=(const IniGroup&) = delete;

  const std::string& name() const noexcept { return name_; }
  std::size_t keyCount() const noexcept { return liveKeys_; }
  // The key at `position`, or nothing past the last one.
  std::optional<KeyValue> at(std::size_t position) const;
  // The key's value, or nothing when the group does not hold it.
  std::optional<std::string_view> find(std::string_view key) const;
  // Where the key stands, or nothing when the group does not hold it.
  std::optional<std::size_t> positionOf(std::string_view key) const;

  // Sets the value; a new key goes last, and so does a key the group holds already.
  void write(std::string_view key, std::string_view value);
  // Returns whether the group held the key.
  bool erase(std::string_view key);

 private:
  friend class IniDocument;

  // A key's place in the group, and the lines that stood in front of it in the file. A slot
  // whose key has gone keeps those lines; compaction drops only slots with neither.
  struct Slot {
    // The lines in front of the key, then the key's line as read while its value is unchanged:
    // one run of the text, of which the first `before` bytes are the lines in front.
    std::string_view lines;
    std::size_t before = 0;
    std::string_view key;  // points nowhere in a slot without a key
    std::string_view value;
    std::unique_ptr<char[]> fields;  // the decoded or written bytes that key and value view

    bool live() const noexcept { return key.data() != nullptr; }
    std::string_view linesBefore() const noexcept { return lines.substr(0, before); }
    std::string_view line() const noexcept { return lines.substr(before); }
  };

  // A key's hash, made only while the group is indexed; whoever needs one later makes it then.
  using MaybeHash = std::optional<std::uint32_t>;

  // A slot for a key written here: its key and value in a block of their own.
  static Slot writtenSlot(std::string_view key, std::string_view value);

  // Makes room for `keys` keys before they are read.
  void reserve(std::size_t keys);
  // A key as read from a file: like write, but keeps the line as it stands.
  void put(Slot slot);
  // The same, for a key whose hash is known; prefetchKey(hash) a few keys ahead of put lets the
  // index's memory arrive meanwhile.
  void put(Slot slot, MaybeHash hash);
  MaybeHash prefetchKey(std::string_view key) const noexcept;
  // A slot holding only lines, no key.
  void putLines(std::string_view lines);
  MaybeHash hashFor(std::string_view key) const;
  std::uint32_t slotOf(std::string_view key, MaybeHash hash) const;
  // The slot of the live key at `position`, which must be below keyCount().
  std::size_t slotAt(std::size_t position) const noexcept;
  void appendSlot(Slot slot, MaybeHash hash);
  // Grows what needs to grow so that placeSlot cannot fail; changes nothing when it throws.
  void makeRoomForOneMore();
  // Starts finding keys and positions through the indexes, made for `capacity` slots.
  void buildIndex(std::size_t capacity);
  void placeSlot(Slot slot, MaybeHash hash);
  // Takes the key out of its slot, which keeps its lines, and returns it in a slot of its own.
  Slot vacateSlot(std::uint32_t slot, MaybeHash hash) noexcept;
  void compactIfSparse() noexcept;
  // While a section is read, the positions are not kept key by key (each update walks a path
  // through a tree that, in a large group, is bigger than the caches): they are counted once,
  // when the section ends.
  void deferPositions() noexcept {
    if (lookup_ == Lookup::indexed) lookup_ = Lookup::indexedDeferred;
  }
  void settlePositions() noexcept;
  void writeTo(LineWriter& out) const;

  std::string name_;
  std::string_view header_;  // the header line as read; empty for a new group
  std::vector<Slot> slots_;
  std::string_view tail_;  // the lines behind the place where new keys go
  std::size_t liveKeys_ = 0;
  // How keys and positions are found. Invariants:
  // - walked: a small group (at most walkedSlots slots once compacted); keys_ and positions_
  //   are empty, and every lookup walks the slots.
  // - indexed: keys_ holds every live slot by its key's hash, and positions_ tells exactly the
  //   live slots.
  // - indexedDeferred: as indexed, but positions_ is stale while a section is read (placing and
  //   vacating slots leave it alone); settlePositions counts them afresh and makes it indexed.
  //   Positions are not asked for meanwhile.
  enum class Lookup : std::uint8_t { walked, indexed, indexedDeferred };
  bool indexed() const noexcept { return lookup_ != Lookup::walked; }

  Lookup lookup_ = Lookup::walked;
  OpenIndex keys_;  // the live slots, by key
  LiveSlotIndex positions_;
  std::size_t emptySlots_ = 0;  // slots with neither a key nor lines
};

class IniDocument {
 public:
  IniDocument() = default;
  IniDocument(IniDocument&&) noexcept = default;
  IniDocument& operator=(IniDocument&&) noexcept = default;

  // Reads any text, which the document keeps: a line that means nothing to INI is kept as it
  // stands. Linear in the size. A key line whose key is longer than `longestKey` bytes is kept
  // too, but as a line that is not understood: for a reader that could neither name nor delete
  // such a key.
  static IniDocument parse(std::string text, std::size_t longestKey = std::string_view::npos);
  std::string write() const;

  IniGroup* findGroup(std::string_view name);
  // The group of that name, added at the end when the document has none.
  IniGroup& group(std::string_view name);
  // Every group, in the order of first appearance.
  const std::vector<IniGroup*>& groups() const noexcept { return groupOrder_; }

  // What a reader of the file sees: each group's name with its keys and values, in order.
  // Two documents with equal contents hold the same list, whatever their other lines.
  using GroupContents = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
  std::vector<GroupContents> contents() const;

 private:
  class Parser;

  // A stretch of the file: a group, or lines that belong to no group's keys (the lines before
  // the first header, or the lines under a repeated header), as runs of the text.
  struct Chunk {
    std::unique_ptr<IniGroup> group;
    std::vector<std::string_view> lines;
  };

  std::unique_ptr<const std::string> text_;  // what the views of the groups and chunks point into
  bool byteOrderMark_ = false;
  std::string_view lineEnd_ = "\n";
  std::vector<Chunk> chunks_;
  std::vector<IniGroup*> groupOrder_;
  OpenIndex groupsByName_;  // positions in groupOrder_, by name, once there are many groups
};

}  // namespace host::ini

// The refresh notice's bytes as a host built against the fixed layout reads them: every field at
// its offset in words (on a 32-bit target: name at 4, flag at 8, handle at 9, the values at 13
// and 29, 45 bytes in all).
#include <cstring>

#include "platform/value_array.h"
#include "tests/system/support.h"

namespace pelgrin::testing {
namespace {

class ByteCopyListener final : public host::Implementation<platform::ChangeListener> {
 public:
  void sourceDisposing(const platform::ObjectRef*) override {}
  void propertyChanged(const platform::ChangeRecord* record) override {
    const auto* first = reinterpret_cast<const std::byte*>(record);
    bytes.assign(first, first + platform::ChangeRecord::recordSize);
    const platform::WideString name = record->name();
    nameText = utf8(name);
  }

  template <class T>
  T at(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }

  std::vector<std::byte> bytes;
  std::string nameText;
};

using RecordBytesTest = ListTest;

TEST_F(RecordBytesTest, TheRefreshNoticeHasItsFieldsAtTheirOffsets) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  auto listener = host::make<ByteCopyListener, platform::ChangeListener>();
  properties(folder)->addChangeListener(u"", listener.ref);
  commands(folder)->runCommand(u"open", {}, {});
  commands(folder)->runCommand(u"appendEntry", stringSequence({"a", "b"}), {});

  const ByteCopyListener& seen = *listener.object;
  ASSERT_EQ(seen.bytes.size(), platform::ChangeRecord::recordSize);
  constexpr std::size_t word = sizeof(void*);
  EXPECT_EQ(platform::ChangeRecord::recordSize, 10 * word + 5);
  EXPECT_EQ(seen.at<void*>(0), nullptr) << "source";
  EXPECT_NE(seen.at<void*>(word), nullptr) << "name";
  EXPECT_EQ(seen.nameText, "DeleteMe");
  EXPECT_EQ(seen.at<std::uint8_t>(2 * word), 0) << "flag";
  EXPECT_EQ(seen.at<std::int32_t>(2 * word + 1), 0) << "handle";
  const void* voidType = &platform::voidType();
  for (const std::size_t value : {2 * word + 5, 6 * word + 5}) {
    EXPECT_EQ(seen.at<const void*>(value), voidType) << value;
    for (std::size_t w = 1; w < 4; ++w) {
      EXPECT_EQ(seen.at<std::uintptr_t>(value + w * word), 0u) << value << " word " << w;
    }
  }
}

}  // namespace
}  // namespace pelgrin::testing

// Types, AnyValue, ValueArray and the fixed-layout records: names and kinds, deep copies, the
// hand-over of raw words, and what the records hold where hosts read them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hostplatform/implementation.h"
#include "platform/any_value.h"
#include "platform/records.h"
#include "platform/types.h"
#include "platform/value_array.h"

namespace {

using platform::AnyValue;
using platform::ContentTypeRecord;
using platform::PropertyDescriptor;
using platform::TypeKind;
using platform::TypeRef;
using platform::typeRefOf;
using platform::ValueArray;
using platform::WideString;

const TypeRef stringRef = typeRefOf(platform::stringType());
const TypeRef int32Ref = typeRefOf(platform::int32Type());

// --- Types --------------------------------------------------------------------------------------

TEST(Types, NamesAndKinds) {
  struct Case {
    const platform::TypeObject& type;
    std::string_view name;
    TypeKind kind;
  };
  const Case cases[] = {
      {platform::voidType(), "void", TypeKind::voidValue},
      {platform::stringType(), "string", TypeKind::string},
      {platform::booleanType(), "boolean", TypeKind::boolean},
      {platform::int32Type(), "int32", TypeKind::int32},
      {platform::propertyDescriptorType(), "PropertyDescriptor", TypeKind::propertyDescriptor},
      {platform::contentTypeRecordType(), "ContentTypeRecord", TypeKind::contentTypeRecord},
      {platform::sequenceType(platform::stringType()), "[]string", TypeKind::sequence},
      {platform::sequenceType(platform::sequenceType(platform::int32Type())), "[][]int32",
       TypeKind::sequence},
  };
  for (const Case& c : cases) {
    const TypeRef ref = typeRefOf(c.type);
    EXPECT_EQ(ref.object(), &c.type) << "slot 1 fills a reference to the object itself";
    EXPECT_EQ(ref.name(), c.name);
    EXPECT_EQ(ref.kind(), c.kind) << c.name;
  }
}

TEST(Types, SequencesAreInternedPerElementType) {
  const TypeRef strings = typeRefOf(platform::sequenceType(platform::stringType()));
  EXPECT_EQ(strings, typeRefOf(platform::sequenceType(platform::stringType())));
  EXPECT_NE(strings, typeRefOf(platform::sequenceType(platform::int32Type())));
  EXPECT_EQ(strings.elementType(), stringRef);
  EXPECT_TRUE(stringRef.elementType().isNull());

  const TypeRef none;
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.kind(), TypeKind::voidValue);
  EXPECT_EQ(none.name(), "");
  EXPECT_TRUE(none.elementType().isNull());
}

// --- AnyValue -----------------------------------------------------------------------------------

// Which accessor answers for a value: exactly the one of its kind.
struct Answers {
  bool boolean, int32, string, array, contentType, property;
};
Answers answersOf(const AnyValue& value) {
  return {value.boolean() != nullptr,
          value.int32() != nullptr,
          value.string() != nullptr,
          value.array() != nullptr,
          value.contentTypeRecord() != nullptr,
          value.propertyDescriptor() != nullptr};
}
bool onlyFor(const Answers& answers, bool Answers::*field) {
  const bool Answers::*fields[] = {&Answers::boolean, &Answers::int32,       &Answers::string,
                                   &Answers::array,   &Answers::contentType, &Answers::property};
  for (const bool Answers::*f : fields) {
    if (answers.*f != (f == field)) return false;
  }
  return true;
}

// One value of each kind, with what it must read as.
struct ValueCase {
  const char* what;
  std::function<AnyValue()> make;
  TypeRef type;
  bool Answers::*answers;
  std::function<bool(const AnyValue&)> holdsIt;
};

std::vector<ValueCase> valueCases() {
  const ContentTypeRecord record{u"application/x-folder", u"recent"};
  const PropertyDescriptor descriptor(u"Title", 3, stringRef, 0x10);
  return {
      {"boolean", [] { return AnyValue::ofBoolean(true); }, typeRefOf(platform::booleanType()),
       &Answers::boolean, [](const AnyValue& v) { return *v.boolean(); }},
      {"int32", [] { return AnyValue::ofInt32(-70000); }, int32Ref, &Answers::int32,
       [](const AnyValue& v) { return *v.int32() == -70000; }},
      {"string", [] { return AnyValue::ofString(u"Grüße \U0001F5C2"); }, stringRef,
       &Answers::string,
       [](const AnyValue& v) { return v.string()->view() == u"Grüße \U0001F5C2"; }},
      {"sequence",
       [] {
         return AnyValue::ofArray(
             ValueArray(stringRef, {AnyValue::ofString(u"a"), AnyValue::ofString(u"b")}));
       },
       typeRefOf(platform::sequenceType(platform::stringType())), &Answers::array,
       [](const AnyValue& v) {
         return v.array()->size() == 2 && v.array()->at(1).string()->view() == u"b";
       }},
      {"content type", [record] { return AnyValue::ofContentTypeRecord(record); },
       typeRefOf(platform::contentTypeRecordType()), &Answers::contentType,
       [record](const AnyValue& v) { return *v.contentTypeRecord() == record; }},
      {"property", [descriptor] { return AnyValue::ofPropertyDescriptor(descriptor); },
       typeRefOf(platform::propertyDescriptorType()), &Answers::property,
       [](const AnyValue& v) {
         const PropertyDescriptor* d = v.propertyDescriptor();
         return d->name().view() == u"Title" && d->handle() == 3 && d->type() == stringRef &&
                d->attributes() == 0x10;
       }},
  };
}

TEST(AnyValueTest, ANewValueIsVoidOfTheVoidType) {
  AnyValue value;
  EXPECT_TRUE(value.isVoid());
  EXPECT_FALSE(value.type().isNull());
  EXPECT_EQ(value.type(), typeRefOf(platform::voidType()));
  const Answers none = answersOf(value);
  EXPECT_TRUE(onlyFor(none, nullptr));

  const platform::AnyValueWords words = value.releaseWords();
  EXPECT_EQ(words.type, &platform::voidType());
  EXPECT_EQ(words.data, 0u);
  EXPECT_EQ(words.runtime[0], 0u);
  EXPECT_EQ(words.runtime[1], 0u);
}

TEST(AnyValueTest, EachKindAnswersOnlyItsOwnAccessor) {
  for (const ValueCase& c : valueCases()) {
    SCOPED_TRACE(c.what);
    const AnyValue value = c.make();
    EXPECT_EQ(value.type(), c.type);
    EXPECT_TRUE(value.hasType(c.type));
    EXPECT_FALSE(value.isVoid());
    EXPECT_TRUE(onlyFor(answersOf(value), c.answers));
    EXPECT_TRUE(c.holdsIt(value));
  }
}

TEST(AnyValueTest, CopiesAreDeepAndMovesLeaveVoid) {
  for (const ValueCase& c : valueCases()) {
    SCOPED_TRACE(c.what);
    AnyValue original = c.make();
    AnyValue copy = original;
    original.clear();
    EXPECT_TRUE(original.isVoid());
    EXPECT_TRUE(c.holdsIt(copy)) << "the copy outlives the original's content";

    AnyValue assigned = AnyValue::ofInt32(1);
    assigned = copy;
    const auto& same = assigned;  // assigned to itself
    assigned = same;
    EXPECT_TRUE(c.holdsIt(assigned));

    AnyValue moved = std::move(assigned);
    EXPECT_TRUE(assigned.isVoid());
    EXPECT_TRUE(c.holdsIt(moved));
    moved = AnyValue::ofString(u"replaced");
    EXPECT_EQ(moved.string()->view(), u"replaced");
  }
}

TEST(AnyValueTest, RawWordsRoundTripAndHandOverOwnership) {
  for (const ValueCase& c : valueCases()) {
    SCOPED_TRACE(c.what);
    AnyValue value = c.make();
    const platform::AnyValueWords words = value.releaseWords();
    EXPECT_TRUE(value.isVoid());
    EXPECT_EQ(words.type, c.type.object());
    EXPECT_EQ(words.runtime[0], 0u);
    EXPECT_EQ(words.runtime[1], 0u);
    const AnyValue back = AnyValue::adoptWords(words);
    EXPECT_TRUE(c.holdsIt(back));
  }
  EXPECT_EQ(AnyValue::ofInt32(5).releaseWords().data, 5u) << "inline in the data word";
  EXPECT_EQ(AnyValue::ofBoolean(true).releaseWords().data, 1u);
  EXPECT_EQ(AnyValue::ofString(u"").releaseWords().data, 0u) << "the empty string's word";
  EXPECT_TRUE(AnyValue::adoptWords({nullptr, 0, {0, 0}}).isVoid());
}

TEST(AnyValueTest, DefaultsOfEachType) {
  EXPECT_FALSE(*AnyValue::defaultOf(typeRefOf(platform::booleanType())).boolean());
  EXPECT_EQ(*AnyValue::defaultOf(int32Ref).int32(), 0);
  EXPECT_TRUE(AnyValue::defaultOf(stringRef).string()->empty());
  EXPECT_TRUE(AnyValue::defaultOf(TypeRef()).isVoid());
  EXPECT_TRUE(AnyValue::defaultOf(typeRefOf(platform::voidType())).isVoid());
  EXPECT_EQ(*AnyValue::defaultOf(typeRefOf(platform::contentTypeRecordType())).contentTypeRecord(),
            ContentTypeRecord());

  const AnyValue property = AnyValue::defaultOf(typeRefOf(platform::propertyDescriptorType()));
  ASSERT_NE(property.propertyDescriptor(), nullptr);
  EXPECT_TRUE(property.propertyDescriptor()->type().isNull());

  const TypeRef strings = typeRefOf(platform::sequenceType(platform::stringType()));
  const AnyValue sequence = AnyValue::defaultOf(strings);
  EXPECT_EQ(sequence.type(), strings);
  ASSERT_NE(sequence.array(), nullptr);
  EXPECT_EQ(sequence.array()->size(), 0u);
  EXPECT_EQ(sequence.array()->elementType(), stringRef);
}

// --- ValueArray ---------------------------------------------------------------------------------

TEST(ValueArrayTest, HoldsValuesOfItsElementTypeOnly) {
  ValueArray numbers(int32Ref, 3);
  EXPECT_EQ(numbers.size(), 3u);
  EXPECT_EQ(*numbers.at(2).int32(), 0);
  EXPECT_TRUE(numbers.at(3).isVoid()) << "past the end";

  EXPECT_TRUE(numbers.set(1, AnyValue::ofInt32(9)));
  EXPECT_FALSE(numbers.set(1, AnyValue::ofString(u"9"))) << "not of the element type";
  EXPECT_FALSE(numbers.set(3, AnyValue::ofInt32(9))) << "no such element";
  EXPECT_EQ(*numbers.at(1).int32(), 9);

  const ValueArray mixed(int32Ref, {AnyValue::ofInt32(4), AnyValue::ofBoolean(true)});
  EXPECT_EQ(*mixed.at(0).int32(), 4);
  EXPECT_EQ(*mixed.at(1).int32(), 0) << "a stranger is stored as the default";

  const ValueArray empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.elementType(), typeRefOf(platform::voidType()));
  EXPECT_EQ(AnyValue::ofArray(ValueArray()).type().name(), "[]void");
}

TEST(ValueArrayTest, CopiesAreDeepAndTheWordCarriesTheArray) {
  ValueArray original(stringRef, {AnyValue::ofString(u"one")});
  ValueArray copy = original;
  EXPECT_TRUE(copy.set(0, AnyValue::ofString(u"two")));
  EXPECT_EQ(original.at(0).string()->view(), u"one");

  const auto& same = copy;  // assigned to itself
  copy = same;
  EXPECT_EQ(copy.at(0).string()->view(), u"two");

  void* word = copy.releaseWord();
  EXPECT_EQ(copy.size(), 0u);
  const ValueArray back = ValueArray::adoptWord(word);
  EXPECT_EQ(back.at(0).string()->view(), u"two");
  EXPECT_EQ(back.elementType(), stringRef);
}

// --- Records ------------------------------------------------------------------------------------

template <class T>
T readAt(const void* record, std::size_t offset) {
  T field;
  std::memcpy(&field, static_cast<const std::byte*>(record) + offset, sizeof field);
  return field;
}

TEST(PropertyDescriptorTest, FieldsStandWhereHostsReadThem) {
  const PropertyDescriptor descriptor(u"Title", -2, stringRef, 0xBEEF);
  EXPECT_EQ(readAt<std::int32_t>(&descriptor, PropertyDescriptor::handleOffset), -2);
  EXPECT_EQ(readAt<const void*>(&descriptor, PropertyDescriptor::typeOffset),
            &platform::stringType());
  EXPECT_EQ(readAt<std::uint16_t>(&descriptor, PropertyDescriptor::attributesOffset), 0xBEEF);
  EXPECT_NE(readAt<void*>(&descriptor, PropertyDescriptor::nameOffset), nullptr);

  const PropertyDescriptor empty;
  EXPECT_TRUE(empty.name().empty());
  EXPECT_EQ(empty.handle(), 0);
  EXPECT_TRUE(empty.type().isNull());
  EXPECT_EQ(empty.attributes(), 0);
}

TEST(PropertyDescriptorTest, CopiesAreDeepAndMovesLeaveItEmpty) {
  PropertyDescriptor original(u"DocumentCount", 7, int32Ref, 1);
  PropertyDescriptor copy = original;
  original = PropertyDescriptor(u"Other", 1, stringRef, 0);
  EXPECT_EQ(copy.name().view(), u"DocumentCount");
  EXPECT_EQ(copy.handle(), 7);
  EXPECT_EQ(copy.type(), int32Ref);

  const auto& same = copy;  // assigned to itself
  copy = same;
  EXPECT_EQ(copy.name().view(), u"DocumentCount");
  PropertyDescriptor moved = std::move(copy);
  EXPECT_TRUE(copy.name().empty());
  EXPECT_TRUE(copy.type().isNull());
  EXPECT_EQ(moved.name().view(), u"DocumentCount");
}

class Source : public platform::Interface {
 public:
  static constexpr platform::InterfaceId id = 1002;

 protected:
  ~Source() = default;
};
class CountedSource final : public host::Implementation<Source> {
 public:
  explicit CountedSource(bool& destroyed) : destroyed_(destroyed) {}

 private:
  ~CountedSource() override { destroyed_ = true; }
  bool& destroyed_;
};

TEST(ChangeRecordTest, HoldsItsFieldsAndAReferenceToItsSource) {
  bool destroyed = false;
  auto made = host::make<CountedSource, Source>(destroyed);
  {
    const platform::ChangeRecord record(made.ref, u"Title", 1, 42, AnyValue::ofString(u"old"),
                                        AnyValue::ofString(u"new"));
    made.ref.reset();
    EXPECT_FALSE(destroyed) << "the record keeps its source alive";
    EXPECT_EQ(record.source(), static_cast<Source*>(made.object));
    EXPECT_EQ(readAt<void*>(&record, platform::ChangeRecord::sourceOffset), record.source());
    EXPECT_EQ(record.name().view(), u"Title");
    EXPECT_EQ(record.flag(), 1);
    EXPECT_EQ(readAt<std::uint8_t>(&record, platform::ChangeRecord::flagOffset), 1);
    EXPECT_EQ(record.handle(), 42);
    EXPECT_EQ(readAt<std::int32_t>(&record, platform::ChangeRecord::handleOffset), 42);
    EXPECT_EQ(record.firstValue().string()->view(), u"old");
    EXPECT_EQ(record.secondValue().string()->view(), u"new");
    EXPECT_EQ(record.secondValue().string()->view(), u"new") << "reading does not consume";
    EXPECT_EQ(readAt<const void*>(&record, platform::ChangeRecord::secondValueOffset),
              &platform::stringType());
  }
  EXPECT_TRUE(destroyed) << "the record's reference was the last";

  const platform::ChangeRecord anonymous({}, u"", 0, 0, AnyValue(), AnyValue());
  EXPECT_EQ(anonymous.source(), nullptr);
  EXPECT_TRUE(anonymous.firstValue().isVoid());
}

}  // namespace

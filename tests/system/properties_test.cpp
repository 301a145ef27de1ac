// Property values of the folder, an entry and an unbound content, and the property catalog.
#include "content/property_table.h"
#include "hostplatform/test_hooks.h"
#include "platform/records.h"
#include "platform/value_array.h"
#include "tests/system/support.h"

namespace pelgrin::testing {
namespace {

using PropertiesTest = ListTest;

// Each case checks both the name-to-handle lookup and the value on three contents: the folder,
// entry 0 and a never-bound content. Unknown names give handle 0 and void everywhere.
TEST_F(PropertiesTest, NamesGiveTheirHandlesAndValues) {
  writeList({{"Report", "file:///home/a/report.pdf"}});
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  platform::ObjectRef unbound = newContent();
  struct Case {
    std::string name;
    std::uint16_t handle;
    std::string folder;
    std::string entry;
    std::string unbound;
  };
  // The seven known rows are listed in byte order, with uppercase before the lowercase
  // userCommand. The miss cases probe the lookup at each edge. The entry's type follows its
  // command's extension: .pdf gives application/pdf, and .txt in the next test gives text/plain.
  // The unbound content gets application/octet-stream.
  const Case cases[] = {
      {"ContentType", 11, "'application/x-pelgrin'", "record 'application/pdf' ''",
       "record 'application/octet-stream' ''"},
      {"HasDocuments", 13, "true", "false", "false"},
      {"HasFolder", 3, "false", "false", "false"},
      {"IsDocument", 14, "false", "true", "true"},
      {"IsFolder", 12, "true", "false", "false"},
      {"Title", 1, "'Recent_Documents'", "'Report'", "''"},
      {"userCommand", 15, "''", "'file:///home/a/report.pdf'", "''"},
      {"Aardvark", 0, "void", "void", "void"},     // before the first row
      {"IsFolderish", 0, "void", "void", "void"},  // between two rows, a row's name and more
      {"Titl", 0, "void", "void", "void"},         // a proper prefix
      {"zebra", 0, "void", "void", "void"},        // after the last row
      {"", 0, "void", "void", "void"},
      {"title", 0, "void", "void", "void"},  // names are case-sensitive
      {std::string("Title\0", 6), 0, "void", "void", "void"},
      {"Title" + std::string(100, 's'), 0, "void", "void", "void"},  // a row's name and far more
  };
  // Every expectation streams the case name, so a failure shows which row broke.
  for (const Case& c : cases) {
    EXPECT_EQ(handleOf(wide(c.name)), c.handle) << c.name;
    EXPECT_EQ(describe(properties(folder)->propertyValue(wide(c.name))), c.folder) << c.name;
    EXPECT_EQ(describe(properties(entry)->propertyValue(wide(c.name))), c.entry) << c.name;
    EXPECT_EQ(describe(properties(unbound)->propertyValue(wide(c.name))), c.unbound) << c.name;
  }
  // The count matches the seven known rows above, so no hidden property can exist beyond them.
  EXPECT_EQ(propertyCount, 7);
}

TEST_F(PropertiesTest, StringValuesAreStringsAndTheEntryTypeARecord) {
  // The title mixes two-byte, three-byte and four-byte UTF-8 characters, so the string round trip
  // must keep surrogate pairs whole.
  writeList({{"Grüße ✓ 𝄞", "/tmp/notes.txt"}});
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  const platform::TypeRef string = platform::typeRefOf(platform::stringType());
  // The folder's values are typed as strings even when empty, while the entry's ContentType is a
  // record.
  EXPECT_EQ(properties(folder)->propertyValue(u"userCommand").type(), string);
  EXPECT_EQ(properties(folder)->propertyValue(u"ContentType").type(), string);
  EXPECT_EQ(properties(entry)->propertyValue(u"ContentType").type(),
            platform::typeRefOf(platform::contentTypeRecordType()));
  EXPECT_EQ(describe(properties(entry)->propertyValue(u"Title")), "'Grüße ✓ 𝄞'");
  EXPECT_EQ(describe(properties(entry)->propertyValue(u"ContentType")), "record 'text/plain' ''");
}

// One expected catalog row. tableOrder is both the order allProperties returns and the set the
// name-lookup test walks.
struct ExpectedDescriptor {
  std::string name;
  std::int32_t handle;
  std::string type;
};
const ExpectedDescriptor tableOrder[] = {
    {"ContentType", 11, "string"}, {"HasDocuments", 13, "boolean"}, {"HasFolder", 3, "boolean"},
    {"IsDocument", 14, "boolean"}, {"IsFolder", 12, "boolean"},     {"Title", 1, "string"},
    {"userCommand", 15, "string"},
};

TEST_F(PropertiesTest, TheCatalogListsTheSevenPropertiesInTableOrder) {
  platform::ObjectRef entry = boundContent(".component:Pelgrin/0");
  platform::ObjectRef catalog = properties(entry)->propertyCatalog();
  ASSERT_TRUE(catalog);
  const platform::ValueArray all = catalog.as<platform::PropertyCatalog>()->allProperties();
  EXPECT_EQ(all.elementType(), platform::typeRefOf(platform::propertyDescriptorType()));
  // Descriptors are compared by position i, so the catalog must keep the table's order. Every row
  // also carries attributes 2.
  ASSERT_EQ(all.size(), 7u);
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    const platform::PropertyDescriptor* d = all.at(i).propertyDescriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(utf8(d->name()), tableOrder[i].name);
    EXPECT_EQ(d->handle(), tableOrder[i].handle);
    EXPECT_EQ(d->type().name(), tableOrder[i].type);
    EXPECT_EQ(d->attributes(), 2);
  }
}

TEST_F(PropertiesTest, TheCatalogLooksUpNames) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  platform::ObjectRef catalogRef = properties(folder)->propertyCatalog();
  auto* catalog = catalogRef.as<platform::PropertyCatalog>();
  for (const ExpectedDescriptor& row : tableOrder) {
    EXPECT_TRUE(catalog->hasProperty(wide(row.name))) << row.name;
    const platform::PropertyDescriptor d = catalog->propertyByName(wide(row.name));
    EXPECT_EQ(utf8(d.name()), row.name);
    EXPECT_EQ(d.handle(), row.handle);
    EXPECT_EQ(d.type().name(), row.type);
    EXPECT_EQ(d.attributes(), 2);
  }
  // Misses include the empty name, a proper prefix, a row name followed by more, and a case
  // change. Each gives a descriptor with an empty name, handle 0, a null type and attributes 0
  // rather than an error.
  for (const std::string name : {"", "Titl", "Titles", "title", "Unknown"}) {
    EXPECT_FALSE(catalog->hasProperty(wide(name))) << name;
    const platform::PropertyDescriptor d = catalog->propertyByName(wide(name));
    EXPECT_EQ(utf8(d.name()), "") << name;
    EXPECT_EQ(d.handle(), 0) << name;
    EXPECT_TRUE(d.type().isNull()) << name;
    EXPECT_EQ(d.attributes(), 0) << name;
  }
}

// Two calls give two distinct catalog objects. The catalog answers its own interface and the base
// object, but not PropertyAccess, so it cannot be used to reach the content.
TEST_F(PropertiesTest, ACatalogIsANewObjectOfItsOwnThatOutlivesItsContent) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  platform::ObjectRef first = properties(folder)->propertyCatalog();
  platform::ObjectRef second = properties(folder)->propertyCatalog();
  EXPECT_NE(first.get(), second.get());

  platform::ObjectRef result;
  EXPECT_TRUE(first.get()->findInterface(platform::PropertyCatalog::id, result));
  EXPECT_EQ(result.get(), first.get());
  EXPECT_FALSE(first.get()->findInterface(platform::PropertyAccess::id, result));
  EXPECT_TRUE(first.get()->findInterface(platform::interface_ids::baseObject, result));
  EXPECT_EQ(first.get()->findImplementation(nullptr), nullptr);
  EXPECT_EQ(first.get()->findImplementation(descriptorOf()), nullptr);
  // Dropping the queried reference leaves first as the catalog's only holder before the folder
  // goes away.
  result.reset();

  // After the folder is released, the catalog still lists seven properties and finds Title, so it
  // does not read from its content.
  folder.reset();
  EXPECT_EQ(first.as<platform::PropertyCatalog>()->allProperties().size(), 7u);
  EXPECT_EQ(first.as<platform::PropertyCatalog>()->propertyByName(u"Title").handle(), 1);
}

TEST_F(PropertiesTest, NoMemoryForACatalogGivesNull) {
  platform::ObjectRef folder = boundContent(".component:Pelgrin");
  // An allocation limit of 0 makes the first allocation fail. Creating the catalog then fails, and
  // propertyCatalog gives an empty reference.
  host::failAllocationsAfter(0);
  platform::ObjectRef catalog = properties(folder)->propertyCatalog();
  host::stopFailingAllocations();
  EXPECT_FALSE(catalog);
}

}  // namespace
}  // namespace pelgrin::testing

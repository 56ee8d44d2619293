/*
 * Checks TParameterList's binary form and its lookups. Lists are saved into a TMemoryStream and
 * compared byte by byte, then loaded back and saved again to prove the round trip. SaveItem strips
 * the list's count so that single items can be compared on their own. Further tests cover
 * case-insensitive lookup, setters that replace an item of another kind, and the
 * EParameterSyntaxError raised for too-long names and for truncated, oversized or endlessly nested
 * input.
 */
#include "settings/ruleParams.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/xrStream.h"

namespace xr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Save(const TParameterList& list) {
  TMemoryStream stream;
  list.SaveToStream(stream);
  return stream.Bytes();
}

// Wraps one item in a list of its own and drops the two-byte count that precedes it, leaving the
// name, the tag and the payload.
Bytes SaveItem(std::unique_ptr<TParameter> item) {
  TParameterList list;
  list.Add(std::move(item));
  Bytes bytes = Save(list);
  return Bytes(bytes.begin() + 2, bytes.end());  // without the count
}

TEST(TParameterListTest, WorkedExampleBytes) {
  TParameterList list;
  list.SetInteger("Tab", 4);
  list.SetString("FileTypes", "*.txt");
  // The two-byte little-endian count 2 comes first, then for each item a one-byte name length, the
  // name, a tag and its payload; the FileTypes text carries its length 5 before its five
  // characters.
  const Bytes expected = {0x02, 0x00, 0x03, 'T', 'a', 'b',  0x11, 0x04, 0x09, 'F', 'i', 'l', 'e',
                          'T',  'y',  'p',  'e', 's', 0x92, 0x05, '*',  '.',  't', 'x', 't'};
  EXPECT_EQ(Save(list), expected);

  // Wide text is stored as 16-bit units, low byte first: the length 3, then six bytes.
  EXPECT_EQ(SaveItem(std::make_unique<TWideStringParameter>("E", u"^\\[")),
            (Bytes{0x01, 'E', 0x94, 0x03, 0x5E, 0x00, 0x5C, 0x00, 0x5B, 0x00}));

  auto lw = std::make_unique<TListParameter>("LW");
  lw->List.SetInteger("W", 2);
  lw->List.SetString("E", "x");
  EXPECT_EQ(SaveItem(std::move(lw)),
            (Bytes{0x02, 'L', 'W', 0x03, 0x02, 0x00, 0x01, 'W', 0x11, 0x02, 0x01, 'E', 0x92, 0x01, 'x'}));
}

TEST(TParameterListTest, IntegerWidthsRoundTrip) {
  struct Row {
    std::int32_t value;
    Bytes tagAndSize;
  };
  // Each row pairs a value with the tag and the little-endian bytes expected after the name: 0
  // takes no payload, 255 takes one byte, 256 takes two, and 65536, -1 and INT32_MIN take four.
  const Row rows[] = {
      {0, {0x01}},
      {1, {0x11, 0x01}},
      {255, {0x11, 0xFF}},
      {256, {0x21, 0x00, 0x01}},
      {65535, {0x21, 0xFF, 0xFF}},
      {65536, {0x41, 0x00, 0x00, 0x01, 0x00}},
      {-1, {0x41, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x41, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    Bytes expected = {0x01, 'V'};
    expected.insert(expected.end(), row.tagAndSize.begin(), row.tagAndSize.end());
    EXPECT_EQ(SaveItem(std::make_unique<TValueParameter>("V", row.value)), expected);

    TParameterList list;
    list.SetInteger("V", row.value);
    TMemoryStream stream(Save(list));
    TParameterList back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.GetInteger("V"), row.value);
    // Reading must consume exactly the bytes that were saved.
    EXPECT_EQ(stream.Position(), stream.Size());
  }
}

TEST(TParameterListTest, StringsOfEveryWidthRoundTrip) {
  // An empty string is the tag alone; a length of 300 needs two bytes, 0x2C then 0x01.
  EXPECT_EQ(SaveItem(std::make_unique<TStringParameter>("S", "")), (Bytes{0x01, 'S', 0x82}));
  EXPECT_EQ(SaveItem(std::make_unique<TWideStringParameter>("W", u"")), (Bytes{0x01, 'W', 0x84}));
  const Bytes long300 = SaveItem(std::make_unique<TStringParameter>("S", std::string(300, 'x')));
  ASSERT_GE(long300.size(), 5u);
  EXPECT_EQ(long300[2], 0xA2);
  EXPECT_EQ(long300[3], 300 & 0xFF);
  EXPECT_EQ(long300[4], 300 >> 8);

  TParameterList list;
  list.SetString("Empty", "");
  list.SetString("Bytes", std::string("a\0\xff", 3));
  // The lone 0xD800 shows that wide text keeps raw code units, and 70000 units exceed any two-byte
  // length.
  list.Add(std::make_unique<TWideStringParameter>("Wide", u"\u00e9\U0001F600\xD800"));
  list.Add(std::make_unique<TWideStringParameter>("Big", std::u16string(70000, u'q')));
  auto nested = std::make_unique<TListParameter>("Nested");
  nested->List.Add(std::make_unique<TListParameter>("Inner"));
  list.Add(std::move(nested));
  list.Add(std::make_unique<TParameter>("Plain"));

  const Bytes saved = Save(list);
  TMemoryStream stream(saved);
  TParameterList back;
  back.LoadFromStream(stream);
  EXPECT_EQ(Save(back), saved);
  EXPECT_EQ(back.Items(0).Kind(), pkString);
  EXPECT_EQ(back.GetString("empty"), "");
  EXPECT_EQ(back.GetString("BYTES"), std::string("a\0\xff", 3));
  EXPECT_EQ(back.GetWideString("wide"), u"\u00e9\U0001F600\xD800");
  EXPECT_EQ(back.GetWideString("Big").size(), 70000u);
  ASSERT_NE(back.GetList("nested"), nullptr);
  EXPECT_NE(back.GetList("nested")->GetList("inner"), nullptr);
  EXPECT_EQ(back.Items(5).Kind(), pkNone);
}

TEST(TParameterListTest, UnknownKindIsKeptByNameAndPayloadSkipped) {
  // Tag 0x97 is of no known kind. Its size byte 5 lets the loader skip the payload and read Tab
  // normally, and saving writes the item back with a 0x00 tag and no payload.
  const Bytes stored = {0x02, 0x00, 0x01, 'Q', 0x97, 0x05, 1, 2, 3, 4, 5, 0x03, 'T', 'a', 'b', 0x11, 0x04};
  TMemoryStream stream(stored);
  TParameterList list;
  list.LoadFromStream(stream);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0).Name, "Q");
  EXPECT_EQ(list.Items(0).Kind(), pkNone);
  EXPECT_EQ(list.GetInteger("Tab"), 4);
  EXPECT_EQ(Save(list), (Bytes{0x02, 0x00, 0x01, 'Q', 0x00, 0x03, 'T', 'a', 'b', 0x11, 0x04}));
}

TEST(TParameterListTest, LookupsAndSetters) {
  TParameterList list;
  list.SetInteger("Tab", 8);
  list.SetString("Name", "x");
  EXPECT_EQ(list.GetInteger("tab"), 8);
  EXPECT_EQ(list.IndexOf("TAB"), 0);
  EXPECT_EQ(list.GetInteger("Name"), 0);  // a string item is not an integer
  EXPECT_EQ(list.GetString("Tab"), "");
  EXPECT_EQ(list.GetList("Tab"), nullptr);
  EXPECT_EQ(list.IndexOf("missing"), -1);

  // Same kind: updated in place.
  list.SetInteger("TAB", 2);
  // The item keeps its first spelling, Tab, through the update.
  EXPECT_EQ(list.IndexOf("Tab"), 0);
  EXPECT_EQ(list.Items(0).Name, "Tab");
  // Other kind: the old item goes, a new one named as given is appended.
  list.SetString("tAB", "four");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1).Name, "tAB");
  EXPECT_EQ(list.Items(1).Kind(), pkString);
  EXPECT_EQ(list.GetString("Tab"), "four");

  // Non-ASCII bytes compare exactly.
  list.SetInteger("\xC3\xA9", 1);
  // Lower-case and upper-case e-acute differ in their second byte, so they do not match.
  EXPECT_EQ(list.IndexOf("\xC3\x89"), -1);

  // Index 3 is one past the three items Tab, tAB and e-acute.
  EXPECT_THROW(list.Items(3), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
}

TEST(TParameterListTest, NameLongerThan255BytesIsASyntaxError) {
  TParameterList list;
  // The name length is stored in one byte. Adding the item succeeds, and only saving throws.
  list.SetInteger(std::string(256, 'n'), 1);
  TMemoryStream stream;
  EXPECT_THROW(list.SaveToStream(stream), EParameterSyntaxError);
}

TEST(TParameterListTest, TruncatedStreamsRaiseSyntaxError) {
  TParameterList source;
  source.SetString("First", "one");
  source.SetString("Second", "payload");
  source.Add(std::make_unique<TWideStringParameter>("Wide", u"ab"));
  const Bytes full = Save(source);

  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream stream(full.data(), cut);
    TParameterList list;
    try {
      list.LoadFromStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const EParameterSyntaxError& e) {
      EXPECT_STREQ(e.what(), "Syntax Error");
    }
    // Items completed before the cut stay in the list.
    if (cut >= 2 + 1 + 5 + 1 + 1 + 3) {
      // The 2 count bytes, 1 length byte, 5 bytes for First, a tag, a length and 3 bytes for one
      // make 13, the point at which First is complete.
      EXPECT_GE(list.Count(), 1);
    }
  }
}

TEST(TParameterListTest, HostileStreamsFailCleanly) {
  // A negative count is an empty list.
  {
    // The byte 0x80 in the high byte of the little-endian count makes the count negative.
    TMemoryStream stream(Bytes{0x00, 0x80});
    TParameterList list;
    list.LoadFromStream(stream);
    EXPECT_EQ(list.Count(), 0);
  }
  // A string claiming 4 GB in a stream of a few bytes: an error, not an allocation.
  {
    TMemoryStream stream(Bytes{0x01, 0x00, 0x01, 'S', 0xC2, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    TParameterList list;
    EXPECT_THROW(list.LoadFromStream(stream), EParameterSyntaxError);
  }
  // A skip far past the end does not fail by itself; the next read does.
  {
    // Two items are announced: K is kept, and then reading the second name fails.
    TMemoryStream stream(Bytes{0x02, 0x00, 0x01, 'K', 0xC1, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 'X', 0x00});
    TParameterList list;
    EXPECT_THROW(list.LoadFromStream(stream), EParameterSyntaxError);
    EXPECT_EQ(list.Count(), 1);
  }
  {
    // Only one item is announced, so nothing is read after the skip.
    TMemoryStream stream(Bytes{0x01, 0x00, 0x01, 'K', 0xC1, 0xFF, 0xFF, 0xFF, 0x7F});
    TParameterList list;
    list.LoadFromStream(stream);
    EXPECT_EQ(list.Count(), 1);
  }
  // Lists nested without end are refused instead of exhausting the stack.
  {
    Bytes deep;
    // Each group is a count of 1, an empty name and the list tag, which nests one list inside the
    // next; the last two bytes close the chain with an empty list.
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x01, 0x00, 0x00, 0x03});
    deep.insert(deep.end(), {0x00, 0x00});
    TMemoryStream stream(deep);
    TParameterList list;
    EXPECT_THROW(list.LoadFromStream(stream), EParameterSyntaxError);
  }
}

TEST(TParameterListTest, AssignMakesADeepCopy) {
  TParameterList source;
  source.SetInteger("A", 1);
  auto nested = std::make_unique<TListParameter>("L");
  nested->List.SetString("S", "s");
  source.Add(std::move(nested));
  TParameterList copy;
  copy.SetInteger("Old", 9);
  // Assign drops Old and copies the nested list, so the later change to the source leaves the
  // copy's S as s.
  copy.Assign(source);
  source.GetList("L")->SetString("S", "changed");
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.GetList("L")->GetString("S"), "s");
}

}  // namespace
}  // namespace xr

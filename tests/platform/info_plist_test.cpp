// The Info.plist reader on lists that once brought the process down.

#include <gtest/gtest.h>

#include <string>

#include "platform/bundle.h"
#include "tests/support/child.h"
#include "base/json_value.h"

namespace qc {

using Strings = std::map<std::string, std::string>;

// Feeds property lists to infoStrings() as bytes and to readInfo() as a file, and compares the
// string pairs they return. A key or value holding a NUL is kept up to it, so both routes must
// give "a" and "c". The literal's length is passed explicitly because its own NUL bytes would
// otherwise end it early.
TEST(InfoPlist, BinaryListsWithNulBytesInKeysOrStringsAreReadCutAtTheNul) {
  // {"a\0b": "c\0d", "x": "y"} in binary form.
  const std::string list(
      "bplist00\xd2\x01\x02\x03\x04\x53\x61\x00\x62\x51\x78\x53\x63\x00\x64\x51\x79\x08\x0d\x11\x13\x17"
      "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x19",
      62);
  EXPECT_EQ(infoStrings(list), (Strings{{"a", "c"}, {"x", "y"}}));
  TempDir dir;
  writeFile(dir.file("Info.plist"), list);
  EXPECT_EQ(readInfo(dir.file("Info.plist")), (Strings{{"a", "c"}, {"x", "y"}}));
}

TEST(InfoPlist, WhatIsNotADictionaryOfStringsGivesNothingOrOnlyTheStrings) {
  struct Case {
    std::string bytes;
    Strings strings;
  } cases[] = {
      {"", {}},
      {"bplist00", {}},
      {"<plist><array><string>a</string></array></plist>", {}},
      {"<plist><dict><key>n</key><integer>3</integer><key>s</key><string>t</string></dict></plist>", {{"s", "t"}}},
      {"<plist><dict><key>a&#0;b</key><string>t</string></dict></plist>", {}},
  };
  // An integer value is dropped while its string neighbour stays; a list whose root is an array
  // gives nothing.
  for (const auto& c : cases) EXPECT_EQ(infoStrings(c.bytes), c.strings) << c.bytes;
}

}  // namespace qc

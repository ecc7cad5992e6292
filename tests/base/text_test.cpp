/*
 * Checks UTF-8 validation and repair against a table, then the small string helpers. Each row goes
 * through isValidUtf8 and repairUtf8, and the repaired text is validated again, so a repair may
 * not leave or create a broken sequence. Valid rows must come back unchanged.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {

TEST(Text, Utf8IsCheckedStrictlyAndRepairedByteByByte) {
  // One R replaces each bad byte, not each broken sequence: "\xe2\x82" is the start of a
  // three-byte character, and its two bytes become R + R.
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // é € 😀
      {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},                                              // U+10FFFF
      {"\xff", false, R},
      {"\xc3", false, R},                          // cut short
      {"\xc0\xaf", false, R + R},                  // overlong "/"
      {"\xe0\x80\xaf", false, R + R + R},          // overlong
      {"\xed\xa0\x80", false, R + R + R},          // a surrogate
      {"\xf4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
      {"\xe2\x82", false, R + R},
      {"a\x80", false, "a" + R},
      {"\xe2\x82x\xc3\xa9", false, R + R + "x\xc3\xa9"},  // text after a broken sequence is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(repairUtf8(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(isValidUtf8(repairUtf8(c.bytes)));
  }
}

TEST(Text, SplitTrimAndBaseName) {
  // The second argument is a set of separator characters, and empty pieces are dropped, so the
  // doubled and the trailing colon add nothing to the three parts.
  EXPECT_EQ(split("a::b:c:", ":"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(split("one two\nthree", " \n"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(split("", ":").empty());
  EXPECT_EQ(trimmed(" \t key = value \r\n"), "key = value");
  EXPECT_EQ(trimmed(" \t\r\n"), "");
  EXPECT_EQ(baseName("/usr/bin/gedit"), "gedit");
  EXPECT_EQ(baseName("gedit"), "gedit");
  EXPECT_EQ(baseName("/usr/bin/"), "");
}

}  // namespace qc

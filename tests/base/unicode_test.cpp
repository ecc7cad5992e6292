/*
 * Checks trimming, character counting, case mapping and UTF-8/UTF-16 conversion, each with input
 * that is not plain ASCII.
 */
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace qc {

TEST(Unicode, TrimsHorizontalSpaceOnly) {
  EXPECT_EQ(trimmedBlank(" \t\u00a0a b\u3000 "), "a b");
  EXPECT_EQ(trimmedBlank("\na\r\n"), "\na\r\n");
  EXPECT_EQ(trimmedBlank(" \t "), "");
  EXPECT_EQ(trimmedBlank("\xff "), "\xff");  // ill-formed bytes are not space
}

TEST(Unicode, CountsCharactersAsAPersonSeesThem) {
  // The letter and its combining accent are two code points but count once.
  EXPECT_EQ(characters("e\u0301"), 1u);
  EXPECT_EQ(characters("🇫🇷"), 1u);
  EXPECT_EQ(characters("😀"), 1u);
  EXPECT_EQ(characters("ab"), 2u);
  EXPECT_EQ(characters(""), 0u);
}

TEST(Unicode, MapsCaseFullyAndConvertsBothWays) {
  EXPECT_EQ(lowered("ÉA+"), "éa+");
  EXPECT_EQ(uppered("ß"), "SS");
  EXPECT_EQ(utf16("a😀"), u"a😀");
  EXPECT_EQ(utf8(u"a😀"), "a😀");
  // A lone high surrogate has no UTF-8 form, so U+FFFD takes its place.
  EXPECT_EQ(utf8(std::u16string(1, u'\xD800')), "\uFFFD");
  EXPECT_EQ(utf16("\xff"), u"\uFFFD");
}

}  // namespace qc

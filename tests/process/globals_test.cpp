/*
 * Holds the reading of the recordings' byte limit and of JSON lines to exact results. One table
 * drives keptBytes through its accepted forms and its fallback; the other tests call parseLine and
 * encode directly. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "process/globals.h"
#include "base/json.h"
#include "base/json_value.h"

namespace qc {

TEST(KeptBytes, AcceptsOnlyAWholeSignedDecimalThatFits64Bits) {
  struct Case {
    const char* value;
    int64_t expected;
  } cases[] = {
      {nullptr, 2147483648},
      {"1048576", 1048576},
      {"+5", 5},
      {"-1", -1},
      {"0", 0},
      {"", 2147483648},
      {" 5", 2147483648},
      {"5 ", 2147483648},
      {"1e6", 2147483648},
      {"0x10", 2147483648},
      {"1.5", 2147483648},
      {"+", 2147483648},
      {"--1", 2147483648},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 2147483648},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 2147483648},
  };
  // Everything refused, unset or empty gives 2147483648. One step past either end of the 64-bit
  // range also falls back instead of clamping: 9223372036854775807 is kept, 9223372036854775808
  // becomes 2147483648.
  for (const auto& c : cases) EXPECT_EQ(keptBytes(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(Json, LinesMustBeOneObjectOrArrayAndDeepNestingIsRefused) {
  EXPECT_TRUE(parseLine(R"({"id":1})"));
  EXPECT_TRUE(parseLine("[1]"));
  EXPECT_FALSE(parseLine("5"));
  EXPECT_FALSE(parseLine(R"("text")"));
  EXPECT_FALSE(parseLine(R"({"id":1}{"id":2})"));
  EXPECT_FALSE(parseLine(R"({"id":1} x)"));
  EXPECT_FALSE(parseLine("\xff"));
  EXPECT_TRUE(parseLine(std::string(500, '[') + std::string(500, ']')));
  EXPECT_FALSE(parseLine(std::string(100000, '[') + std::string(100000, ']')));
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(parseLine("{\"id\":\"" + std::string(5000, '[') + "\\\"\"}"));
}

TEST(Json, EncodingKeepsSlashesAndUtf8AndRefusesWhatJsonCannotCarry) {
  EXPECT_EQ(encode(Json{{"id", "a/b é"}}), std::optional<std::string>(R"({"id":"a/b é"})"));
  EXPECT_FALSE(encode(Json{{"x", std::string("\xff")}}));
  // The NaN sits inside an array, so looking at top-level members alone would miss it.
  EXPECT_FALSE(encode(Json{{"x", {1.0, std::nan("")}}}));
}

}  // namespace qc

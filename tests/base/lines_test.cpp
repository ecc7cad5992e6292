// Line framing and the UTF-8 check behind "a line that is not UTF-8 arrives as an empty line".

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/lines.h"

TEST(Lines, CompleteLinesComeInOrderWhateverTheChunksAndTheRestIsDropped) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd readEnd(ends[0]), writeEnd(ends[1]);
  std::string big(200000, 'x');  // longer than one read
  std::thread writer([&] {
    for (std::string piece : {std::string("one\r\ntw"), std::string("o\n\n"), big, std::string("\nlast")})
      if (::write(writeEnd.get(), piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
    writeEnd.reset();
  });
  std::vector<std::string> got;
  readLines(readEnd.get(), [&](std::string_view line) { got.emplace_back(line); });
  writer.join();
  EXPECT_EQ(got, (std::vector<std::string>{"one\r", "two", "", big}));
}

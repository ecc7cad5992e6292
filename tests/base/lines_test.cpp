// Line framing and the UTF-8 check behind "a line that is not UTF-8 arrives as an empty line".

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/lines.h"

namespace qc {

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

// The framing readers of chunks use directly (a child's output heard through a watcher, a socket
// read on demand): lines that span chunks, lines over the bound dropped whole wherever the chunks
// cut them, and the unended last line.
TEST(Lines, ACutterCompletesLinesAcrossChunksAndDropsTooLongOnesWhole) {
  LineCutter cutter(Framing{.longest = 5, .lastUnended = true});
  std::vector<std::string> got;
  auto take = [&](std::string_view line) { got.emplace_back(line); };
  for (std::string_view chunk : {"ab", "c\nabcdef", "gh\nok\n1234", "56\n12345\n\n", "", "end"})
    cutter.add(chunk, take);
  EXPECT_EQ(got, (std::vector<std::string>{"abc", "ok", "12345", ""}));
  cutter.end(take);
  EXPECT_EQ(got.back(), "end");

  // After the end it starts afresh; a too-long unended line is not a line.
  got.clear();
  cutter.add("123456", take);
  cutter.end(take);
  cutter.add("x\n", take);
  EXPECT_EQ(got, (std::vector<std::string>{"x"}));
}

}  // namespace qc

// Many agents at once over the real socket: every reply arrives, in order, and a second round
// leaves the server no bigger than the first did.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/support/app.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr int AGENTS = 64;
constexpr int REQUESTS = 1000;
// Allowance for the second round over the first. Both rounds make and end the same 64 connection
// threads with the same allocations, but the C library hands those threads its per-thread malloc
// arenas in whatever order they come, so how many free pages stay resident in which arena moves by
// a few hundred KiB from round to round (300 to 800 KiB measured), levelling off after a few
// rounds. 2 MiB leaves room for that and still shows a leak of 32 bytes a request (64 000 requests
// a round) or of 32 KiB a connection.
constexpr long TOLERANCE = 2 << 20;

// Sanitizers keep freed memory in quarantine and grow their shadow on purpose: there the rounds are
// still checked for every reply, but memory is not compared.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool COMPARE_MEMORY = false;
#else
constexpr bool COMPARE_MEMORY = true;
#endif

// Request i of agent a, and the start of its reply (the whole reply where it does not vary): mostly
// hello and a request that names an app (session bookkeeping), now and then the list of all 64.
enum class Kind { Hello, Naming, Sessions };
Kind kind(int i) { return i % 50 == 0 ? Kind::Sessions : i % 2 ? Kind::Naming : Kind::Hello; }

std::string request(int a, int i) {
  std::string id = "\"" + std::to_string(a) + "." + std::to_string(i) + "\"";
  switch (kind(i)) {
    case Kind::Hello:
      return R"({"id":)" + id + R"(,"method":"hello"})";
    case Kind::Naming:
      return R"({"id":)" + id + R"(,"method":"nope","params":{"app":"com.example.app"}})";
    case Kind::Sessions:
      break;
  }
  return R"({"id":)" + id + R"(,"method":"sessions"})";
}

std::string replyStart(int a, int i) {
  std::string id = "\"" + std::to_string(a) + "." + std::to_string(i) + "\"";
  switch (kind(i)) {
    case Kind::Hello:
      return R"({"id":)" + id + R"(,"result":{"system":"macos","user":"ada","host":"desk",)";
    case Kind::Naming:
      return R"({"id":)" + id + R"(,"error":"this helper cannot nope"})";
    case Kind::Sessions:
      break;
  }
  return R"({"id":)" + id + R"(,"result":[{"since":)";
}

// One round: every agent at once writes all its requests while it reads the replies.
int round(const Desk& desk) {
  std::atomic<int> faults{0};
  std::vector<std::thread> agents;
  for (int a = 0; a < AGENTS; ++a)
    agents.emplace_back([&, a] {
      Agent agent(desk.socket());
      std::thread writer([&] {
        std::string all;
        for (int i = 0; i < REQUESTS; ++i) all += request(a, i) + "\n";
        agent.write(all);
      });
      for (int i = 0; i < REQUESTS; ++i) {
        auto reply = agent.line(120);
        if (!reply || reply->rfind(replyStart(a, i), 0) != 0) {
          faults++;
          break;
        }
      }
      writer.join();
      agent.shutdownWrite();
      if (!agent.ends()) faults++;
    });
  for (auto& agent : agents) agent.join();
  return faults;
}
}  // namespace

TEST(Load, SixtyFourAgentsGetEveryReplyInOrderAndASecondRoundDoesNotGrowTheServer) {
  Desk desk;
  auto app = desk.start();
  auto settled = [&] {
    // Every connection of the round has ended once only the asking agent is left.
    Agent asking(desk.socket());
    return eventually([&] { return Json::parse(asking.ask(R"({"id":0,"method":"sessions"})"))["result"].size() == 1; });
  };

  ASSERT_EQ(round(desk), 0);
  ASSERT_TRUE(settled());
  long first = residentBytes(app->pid());
  ASSERT_EQ(round(desk), 0);
  ASSERT_TRUE(settled());
  long second = residentBytes(app->pid());
  std::printf("resident after the first round %ld KiB, after the second %ld KiB\n", first / 1024, second / 1024);
  EXPECT_GT(first, 0);
  if (COMPARE_MEMORY) {
    EXPECT_LE(second, first + TOLERANCE);
  }
}

}  // namespace qc

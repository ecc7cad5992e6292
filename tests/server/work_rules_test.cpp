// The thread rules of the state that belongs to `work`, checked in every build: each state and
// each entry that must (or must not) run on `work` stops the process, naming itself, when reached
// from the wrong thread, and is a plain call from the right one.

#include <gtest/gtest.h>

#include <functional>

#include "access/references.h"
#include "base/clock.h"
#include "capture/indicator.h"
#include "input/pointer.h"
#include "process/globals.h"
#include "protocol/answer.h"
#include "protocol/handle.h"
#include "protocol/sessions.h"
#include "recording/recorder.h"

namespace qc {

namespace {
struct Rule {
  const char* what;  // the message's start
  std::function<void()> use;
};

const Rule OWNED[] = {
    {"the element references", [] { references().given += 0; }},
    {"the agents' sessions", [] { sessions->size(); }},
    {"the pointer positions", [] { pointer->size(); }},
    {"the running recordings", [] { recording->size(); }},
    {"the capture indicator", [] { captureUntilAtLeast(DISTANT_PAST); }},
};
}  // namespace

TEST(WorkRulesDeathTest, EachStateOfWorkStopsTheProcessWhenUsedFromAnotherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Rule& rule : OWNED) {
    EXPECT_DEATH(rule.use(), std::string(rule.what) + " used outside the work queue") << rule.what;
    work.sync(rule.use);  // on `work` the same use is a plain call
  }
}

TEST(WorkRulesDeathTest, RequestsAreTakenOffWorkAndCommandsAnsweredOnIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // From `work`, handle would run its own jobs inline and a waiting command hold everyone.
  EXPECT_DEATH(work.sync([] { handle(R"({"id":1,"method":"sessions"})", nullptr); }),
               "respond called on the work queue");
  EXPECT_DEATH(work.sync([] { answerWaiting("screenshot", Json::object()); }),
               "answerWaiting called on the work queue");
  EXPECT_DEATH(answer("sessions", Json::object()), "answer used outside the work queue");
  EXPECT_EQ(work.sync([] { return answer("sessions", Json::object()); }), Json::array());
}

}  // namespace qc

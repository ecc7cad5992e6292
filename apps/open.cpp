#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/apps.h"
#include "platform/platform.h"
#include "base/failure.h"
#include "base/steps.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Where the platform's completion leaves its outcome. Shared, so a completion that comes after the
// wait gave up still has somewhere to write.
struct Started {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::optional<std::string> error;
};
}  // namespace

double openSeconds(const char* value) {
  if (!value || !*value) return OPEN_SECONDS;
  char* end = nullptr;
  double seconds = std::strtod(value, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > OPEN_SECONDS) return OPEN_SECONDS;
  return seconds;
}

Json open(const OpenRequest& request, const Steps& steps) {
  auto started = std::make_shared<Started>();
  step(steps, [&] {
    std::optional<std::string> location = request.app ? workspace().locate(*request.app) : std::nullopt;
    if (!location) fail("there is no app with that id on " + machine().words().thisMachine);
    workspace().open(*location, [started](std::optional<std::string> error) {
      std::lock_guard hold(started->lock);
      started->error = std::move(error);
      started->finished = true;
      started->done.notify_all();
    });
  });
  // The wait for the app is no step: other agents are served meanwhile.
  std::unique_lock hold(started->lock);
  if (!started->done.wait_for(hold,
                              std::chrono::duration<double>(openSeconds(std::getenv("QUORVANE_CONTROL_OPEN_SECONDS"))),
                              [&] { return started->finished; }))
    fail("the app did not start in time");
  if (started->error) fail("the app could not be started: " + *started->error);
  return nullptr;
}

}  // namespace qc

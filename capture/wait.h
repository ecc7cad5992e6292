#pragma once
// The bridge from synchronous commands to work that completes elsewhere: the body runs on a thread
// of its own while the caller blocks until it has a value or an error. What the body throws is
// thrown to the caller unchanged.

#include <future>
#include <thread>
#include <type_traits>
#include <utility>

template <class Body>
auto wait(Body body) -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  std::packaged_task<Result()> task(std::move(body));
  auto outcome = task.get_future();
  std::thread runner(std::move(task));
  // No time-out: a body that never finishes holds the caller, as callers expect.
  runner.join();
  return outcome.get();
}

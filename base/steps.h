#pragma once
// How a command whose body waits does its short steps.
//
// Threading: such a body runs on the thread of the agent that asked (the one that reads its
// requests, so that agent's replies stay in order), never on `work`, so other agents are served
// while it waits. Everything that touches the desktop or shared live state is a step: handed to
// `Steps`, which runs it on `work` and returns once it is done; what the step throws is thrown to
// the body. A step is short, never waits for the desktop to change, and does not know which agent
// asked (whatever it needs of the request is handed to it).

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace qc {

using Steps = std::function<void(const std::function<void()>&)>;

// Steps for a caller that is already where steps belong (on `work`, or a test's only thread).
inline void stepsHere(const std::function<void()>& job) { job(); }

// Runs `job` as one step and answers its value.
template <class Job>
auto step(const Steps& steps, Job&& job) -> std::invoke_result_t<Job&> {
  using Result = std::invoke_result_t<Job&>;
  if constexpr (std::is_void_v<Result>) {
    steps(job);
  } else {
    std::optional<Result> result;
    steps([&] { result.emplace(job()); });
    return std::move(*result);
  }
}

}  // namespace qc

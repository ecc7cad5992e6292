#pragma once
// The one error a command reports to the agent: `message` is exactly the text the agent reads.

#include <exception>
#include <string>

struct Failure : std::exception {
  explicit Failure(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Failure(std::move(message)); }

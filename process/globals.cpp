/*
 * Defines the process-wide values, the parsing of the recordings limit, and the two guards that
 * abort when a function runs on the wrong side of `work`.
 */
#include "process/globals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qc {

std::string NAME = "Quorvane Control";
std::string STORE = "Quorvane Control";
std::optional<std::string> BY;
std::string RECORDINGS;
int64_t KEPT_BYTES = DEFAULT_KEPT_BYTES;
std::string SUPPORT;
std::string SOCKET;
std::optional<std::string> asked;
Bundle BUNDLE;
SerialQueue work;

int64_t keptBytes(const char* value) {
  if (!value) return DEFAULT_KEPT_BYTES;
  const char* digits = (*value == '+' || *value == '-') ? value + 1 : value;
  if (*digits == '\0') return DEFAULT_KEPT_BYTES;
  // Stops what strtoll would let through, such as leading spaces or a trailing unit: "+1000" gives
  // 1000, "1e6" the default. A negative number passes.
  for (const char* c = digits; *c; ++c)
    if (*c < '0' || *c > '9') return DEFAULT_KEPT_BYTES;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(value, &end, 10);
  if (errno == ERANGE || *end != '\0') return DEFAULT_KEPT_BYTES;
  return parsed;
}

void readNames(const Bundle& bundle) {
  NAME = bundle.info("CFBundleName").value_or("Quorvane Control");
  // NAME must be set first, because it is the fallback here.
  STORE = bundle.info("QuorvaneControlStore").value_or(NAME);
  BY = bundle.info("QuorvaneControlBy");
}

void requireWork(const char* what) {
  if (work.onQueue()) return;
  std::fprintf(stderr, "%s used outside the work queue\n", what);
  std::abort();
}

void requireOffWork(const char* what) {
  if (!work.onQueue()) return;
  std::fprintf(stderr, "%s called on the work queue\n", what);
  std::abort();
}

}  // namespace qc

// Arbitrary runtime output as an account listing: every account found has three words without
// separators and a mode word.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "route/route.h"
#include "base/text.h"

namespace qc {

namespace {
void check(const std::vector<Account>& accounts) {
  for (const auto& account : accounts) {
    if (account.mode != "read" && account.mode != "draft" && account.mode != "act") std::abort();
    for (const auto* word : {&account.alias, &account.kind})
      if (word->empty() || word->find_first_of(" \n") != std::string::npos) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string output(reinterpret_cast<const char*>(data), size);
  check(parseAccounts(output));
  check(parseAccounts(repairUtf8(output)));  // as the runtime's output reaches it
  return 0;
}

}  // namespace qc

/*
 * Each call asks the system anew and has a fallback for a failed lookup.
 */
#include "platform/user_host.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qc {

namespace {
const passwd* account() { return ::getpwuid(::geteuid()); }
}  // namespace

std::string loginName() {
  const passwd* user = account();
  return user && user->pw_name ? user->pw_name : std::to_string(::geteuid());
}

std::string homeFolder() {
  const passwd* user = account();
  return user && user->pw_dir ? user->pw_dir : "/";
}

std::string hostName() {
  std::vector<char> name(256, '\0');
  // Holding back the last byte keeps the name zero-terminated even when it is truncated.
  if (::gethostname(name.data(), name.size() - 1) != 0) return "localhost";
  return name.data();
}

}  // namespace qc

#pragma once
// Real applications on one private headless desktop, shared by the tests of this program that act
// on them (they run as one test, see tests/CMakeLists.txt): Mousepad is its first application, the
// others are started by the helper's `open` or by the tests.

#include <gtest/gtest.h>

#include "tests/support/headless_session.h"
#include "base/json_value.h"

namespace qc {

inline HeadlessSession& appsDesktop() {
  static HeadlessSession desktop({"mousepad"});
  return desktop;
}

// The entries of a browser's read once the local test page (tests/fixtures/linux_apps/page.html)
// has loaded as far as its last heading.
inline std::vector<Json> loadedPage(HeadlessSession& on, const Json& browser) {
  auto loaded = [](const Json& reply) {
    return reply.contains("result") && firstOf(entriesOf(reply["result"]), [](const Json& e) {
                                         return e.value("name", "") == "Last heading";
                                       }).is_object();
  };
  Json reply = until([&] { return on.ask("read", browser); }, loaded, 120);
  EXPECT_TRUE(loaded(reply)) << reply.dump().substr(0, 2000);
  return entriesOf(reply.value("result", Json()));
}

// The first entry with this role and name, which the test expects to be there.
inline Json named(const std::vector<Json>& all, const std::string& role, const std::string& name) {
  Json found = firstOf(all, [&](const Json& e) { return e.value("role", "") == role && e.value("name", "") == name; });
  EXPECT_TRUE(found.is_object()) << role << " " << name;
  return found;
}

}  // namespace qc

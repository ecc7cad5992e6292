#pragma once
// Real applications on one private headless desktop, shared by the tests of this program that act
// on them (they run as one test, see tests/CMakeLists.txt): Mousepad is its first application, the
// others are started by the helper's `open` or by the tests.

#include "tests/support/headless_session.h"

namespace qc {

inline HeadlessSession& appsDesktop() {
  static HeadlessSession desktop({"mousepad"});
  return desktop;
}

}  // namespace qc

#include "platform/sim/sim_desktop.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <variant>

#include "base/json.h"
#include "base/json_value.h"

namespace qc {

SimDesktop::SimDesktop(std::string path) : path_(std::move(path)) { refresh(); }

void SimDesktop::refresh() {
  struct stat info {};
  std::lock_guard lock(mutex_);
  if (::stat(path_.c_str(), &info) != 0) {
    if (size_ != -2) std::fprintf(stderr, "the simulated desktop %s cannot be read\n", path_.c_str());
    size_ = -2;
    return;
  }
  if (info.st_ino == inode_ && info.st_size == size_ && info.st_mtim.tv_sec == modified_.tv_sec &&
      info.st_mtim.tv_nsec == modified_.tv_nsec)
    return;
  inode_ = info.st_ino;
  modified_ = info.st_mtim;
  size_ = info.st_size;
  load();
}

namespace {
// The largest side of an element, in pixels at the desktop's scale: a picture of it stays within
// what memory can hold (a gibibyte at most).
constexpr double LARGEST_SIDE = 16384;

bool sizesBounded(const SimWorld& world) {
  for (const SimElement& element : world.elements) {
    auto found = element.attributes.find("AXSize");
    if (found == element.attributes.end()) continue;
    if (const auto* size = std::get_if<Size>(&found->second))
      if (!(std::abs(size->width) * world.scale <= LARGEST_SIDE &&
            std::abs(size->height) * world.scale <= LARGEST_SIDE))
        return false;
  }
  return true;
}
}  // namespace

void SimDesktop::load() {
  std::ifstream in(path_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Nesting is bounded before parsing: building and reading the elements goes down the tree.
  Json file = shallowEnough(text) ? Json::parse(text, nullptr, /*allow_exceptions=*/false) : Json(nullptr);
  if (!in || file.is_discarded() || !file.is_object()) {
    std::fprintf(stderr, "the simulated desktop %s cannot be parsed; keeping what was there\n", path_.c_str());
    return;
  }
  SimWorld world = buildWorld(file);
  if (!sizesBounded(world)) {
    std::fprintf(stderr,
                 "the simulated desktop %s has an element larger than %g pixels a side; keeping what was there\n",
                 path_.c_str(), LARGEST_SIDE);
    return;
  }
  world.changes = world_.changes + 1;
  world_ = std::move(world);
}

}  // namespace qc

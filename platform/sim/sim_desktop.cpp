#include "platform/sim/sim_desktop.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

SimDesktop::SimDesktop(std::string path) : path_(std::move(path)) { refresh(); }

void SimDesktop::refresh() {
  struct stat info {};
  std::lock_guard lock(mutex_);
  if (::stat(path_.c_str(), &info) != 0) {
    if (size_ != -2) std::fprintf(stderr, "the simulated desktop %s cannot be read\n", path_.c_str());
    size_ = -2;
    return;
  }
  if (info.st_ino == inode_ && info.st_size == size_ && info.st_mtim.tv_sec == modified_.tv_sec && info.st_mtim.tv_nsec == modified_.tv_nsec)
    return;
  inode_ = info.st_ino;
  modified_ = info.st_mtim;
  size_ = info.st_size;
  load();
}

void SimDesktop::load() {
  std::ifstream in(path_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json file = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!in || file.is_discarded() || !file.is_object()) {
    std::fprintf(stderr, "the simulated desktop %s cannot be parsed; keeping what was there\n", path_.c_str());
    return;
  }
  const uint64_t changes = world_.changes;
  world_ = buildWorld(file);
  world_.changes = changes + 1;
}

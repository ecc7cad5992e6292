#include "recording/frames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "base/fd.h"
#include "capture/png.h"
#include "base/failure.h"
#include "process/globals.h"
#include "recording/frame_reader.h"
#include "recording/kept.h"
#include "recording/record.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr double TOLERANCE_AFTER = 0.5;

std::string frameName(double seconds) {
  char name[64];
  std::snprintf(name, sizeof name, "frame-%.1fs.png", seconds);
  return name;
}
}  // namespace

std::string cleanRecordingName(const std::string& given) {
  std::string last = given;
  while (last.size() > 1 && last.back() == '/') last.pop_back();
  if (last.size() > 1) last = last.substr(last.rfind('/') + 1);
  // Every ".mp4" goes, in one pass from the left.
  std::string clean;
  for (size_t at = 0; at < last.size();) {
    if (last.compare(at, 4, ".mp4") == 0) {
      at += 4;
    } else {
      clean += last[at++];
    }
  }
  return clean;
}

Json frames(const FramesRequest& request) {
  const std::string name = cleanRecordingName(request.recording);
  const std::string path = RECORDINGS + "/" + name + ".mp4";
  if (auto why = recordingsRefused()) fail(*why);
  // Only a plain name inside the folder is looked up, and only a regular file there is a recording:
  // opening a pipe would wait for a writer, and a link may lead anywhere.
  const bool plain = !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
  Fd file(plain ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) : -1);
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    fail("there is no recording called " + (name.empty() ? std::string("that") : name) + " here");
  file.reset();
  const int32_t count = request.count;

  auto reader = std::make_unique<FrameReader>(path);
  const double duration = reader->duration();
  if (!(duration > 0)) fail(name + " cannot be read as a recording");

  Json pictures = Json::array();
  for (int32_t i = 0; i < count; ++i) {
    // The middle of the i-th of `count` equal slices.
    const double at = (i + 0.5) * duration / count;
    auto picture = reader->at(at, TOLERANCE_AFTER);
    if (!picture) continue;
    auto object = pictureObject(*picture, frameName(at));
    if (!object) continue;
    (*object)["at"] = tenths(at);
    pictures.push_back(std::move(*object));
  }
  if (pictures.empty()) fail("no picture could be taken from " + name);
  return {{"recording", name}, {"seconds", tenths(duration)}, {"frames", std::move(pictures)}};
}

}  // namespace qc

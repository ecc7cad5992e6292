#include "recording/record.h"

#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "access/target.h"
#include "base/clock.h"
#include "base/folders.h"
#include "capture/indicator.h"
#include "capture/screenshot.h"
#include "base/failure.h"
#include "process/globals.h"
#include "recording/kept.h"
#include "recording/recorder.h"
#include "base/json_value.h"

namespace qc {

namespace {
constexpr size_t NAME_CHARACTERS = 40;

// Keeps the user-perceived characters that are letters or numbers in the Unicode sense, "-" or
// ".", as their first code point says, and the first 40 of them.
std::string cleanId(const std::string& id) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return {};
  breaks->setText(text);
  icu::UnicodeString kept;
  size_t count = 0;
  for (int32_t from = breaks->first(), to = breaks->next(); to != icu::BreakIterator::DONE && count < NAME_CHARACTERS;
       from = to, to = breaks->next()) {
    const UChar32 first = text.char32At(from);
    if (first == '-' || first == '.' || (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK))) {
      kept.append(text, from, to - from);
      ++count;
    }
  }
  std::string clean;
  kept.toUTF8String(clean);
  return clean;
}

std::optional<int64_t> sizeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

// The time-limit stop: only the recorder that scheduled it, and only while it still runs.
void stopAtLimit(const std::string& name, const std::weak_ptr<Recorder>& scheduled) {
  auto recorder = scheduled.lock();
  auto found = recording->find(name);
  if (!recorder || found == recording->end() || found->second != recorder) return;
  recording->erase(found);
  try {
    recorder->stop();
  } catch (...) {
    // Nobody asked; the file stays for record_stop to report.
  }
  if (recording->empty()) captureEnded();
}
}  // namespace

std::string recordingName(const std::string& id, double date) {
  const auto seconds = static_cast<time_t>(std::floor(date));
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(stamp) + "-" + cleanId(id);
}

Json recordStart(const RecordStartRequest& request) {
  const Target chosen = target(request.app);
  requireCapture();
  for (const auto& [name, recorder] : *recording)
    if (recorder->app == chosen.id) fail(chosen.id + " is already being recorded; stop that first");
  if (auto why = ownFolder(RECORDINGS)) fail(*why);
  if (prune() >= KEPT_BYTES)
    fail("the recordings kept here have reached their limit and none can be removed; stop one that is running");

  const int32_t limit = request.seconds;
  const int32_t rate = request.fps;
  const double W = wholePoints(chosen.frame.width), H = wholePoints(chosen.frame.height);
  const ShareableWindow window = capturable(chosen, "recorded");
  // The encoder needs even sizes: an odd size loses one pixel.
  const auto width = static_cast<int32_t>(W) / 2 * 2, height = static_cast<int32_t>(H) / 2 * 2;

  const std::string name = recordingName(chosen.id, now());
  auto recorder = std::make_shared<Recorder>(
      RecordingRequest{chosen.id, RECORDINGS + "/" + name + ".mp4", window, width, height, rate, request.audio, limit});
  recorder->start();
  (*recording)[name] = recorder;
  captureUntilAtLeast(now() + limit);
  work.after(limit, [name, scheduled = std::weak_ptr<Recorder>(recorder)] { stopAtLimit(name, scheduled); });
  return {{"recording", name}, {"seconds", limit}, {"width", width}, {"height", height}};
}

Json recordStop(const RecordStopRequest& request) {
  const std::string& name = request.recording;

  if (auto found = recording->find(name); found != recording->end()) {
    auto recorder = found->second;
    recording->erase(found);
    const double seconds = recorder->stop();
    if (recording->empty()) captureEnded();
    Json stopped = {{"recording", name},
                    {"path", recorder->path},
                    {"mime", "video/mp4"},
                    {"bytes", sizeOf(recorder->path).value_or(0)},
                    {"seconds", tenths(seconds)}};
    // Sound was asked for and none came: said plainly rather than handing over a silent file as if
    // it held the app's sound.
    if (recorder->silent())
      stopped["note"] = "the app played no sound while it was recorded, so the recording is silent";
    return stopped;
  }
  // Only a plain name is looked up on disk: nothing outside the folder is ever reported.
  if (!name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos) {
    const std::string path = RECORDINGS + "/" + name + ".mp4";
    if (auto bytes = sizeOf(path))
      return {{"recording", name}, {"path", path}, {"mime", "video/mp4"}, {"bytes", *bytes}};
  }
  fail((name.empty() ? std::string("that") : name) + " is not a recording that is running");
}

}  // namespace qc

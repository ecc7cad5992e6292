#include "recording/record.h"

#include <clocale>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "access/target.h"
#include "base/clock.h"
#include "capture/indicator.h"
#include "capture/screenshot.h"
#include "capture/wait.h"
#include "protocol/failure.h"
#include "protocol/globals.h"
#include "recording/kept.h"
#include "recording/recorder.h"

namespace {
constexpr size_t NAME_CHARACTERS = 40;

// Decodes one UTF-8 sequence at `at`; a malformed byte reads as nothing and is skipped.
std::optional<char32_t> nextCharacter(const std::string& text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return code;
}

// Letters and numbers as the C library's Unicode tables class them.
bool letterOrNumber(char32_t code) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (code < 0x80 || !utf8) return (code >= '0' && code <= '9') || ((code | 0x20) >= 'a' && (code | 0x20) <= 'z');
  return iswalnum_l(static_cast<wint_t>(code), utf8) != 0;
}

// Keeps letters, numbers, "-" and "." and the first 40 of them. Marks the C library does not class
// as letters go, so what stays is one character per code point.
std::string cleanId(const std::string& id) {
  std::string kept;
  size_t count = 0;
  for (size_t at = 0; at < id.size() && count < NAME_CHARACTERS;) {
    const size_t from = at;
    auto code = nextCharacter(id, at);
    if (!code || !(*code == '-' || *code == '.' || letterOrNumber(*code))) continue;
    kept.append(id, from, at - from);
    ++count;
  }
  return kept;
}

// Creates the folder and its missing parents, readable by this user alone.
void makeFolder(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("could not create the folder " + part + ": " + std::strerror(errno));
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw std::runtime_error("could not create the folder " + path + ": " + std::strerror(ENOTDIR));
}

std::optional<int64_t> sizeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

// The time-limit stop: only the recorder that scheduled it, and only while it still runs.
void stopAtLimit(const std::string& name, const std::weak_ptr<Recorder>& scheduled) {
  auto recorder = scheduled.lock();
  auto found = recording.find(name);
  if (!recorder || found == recording.end() || found->second != recorder) return;
  recording.erase(found);
  try {
    recorder->stop();
  } catch (...) {
    // Nobody asked; the file stays for record_stop to report.
  }
  if (recording.empty()) captureEnded();
}
}  // namespace

int32_t clampedInteger(const Json& params, const char* key, int32_t fallback, int32_t low, int32_t high) {
  auto found = params.find(key);
  if (found == params.end() || !found->is_number()) return fallback;
  // Clamped as a double first, so that numbers beyond any integer still clamp.
  return static_cast<int32_t>(std::clamp(std::trunc(found->get<double>()), double(low), double(high)));
}

std::string recordingName(const std::string& id, double date) {
  const auto seconds = static_cast<time_t>(std::floor(date));
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(stamp) + "-" + cleanId(id);
}

Json recordStart(const Json& params) {
  const Target chosen = target(params);
  requireCapture();
  for (const auto& [name, recorder] : recording)
    if (recorder->app == chosen.id) fail(chosen.id + " is already being recorded; stop that first");
  makeFolder(RECORDINGS);
  if (prune() >= KEPT_BYTES)
    fail("the recordings kept here have reached their limit and none can be removed; stop one that is running");

  const int32_t limit = clampedInteger(params, "seconds", 60, 1, LONGEST);
  const int32_t rate = clampedInteger(params, "fps", 10, 1, 30);
  const double W = wholePoints(chosen.frame.width), H = wholePoints(chosen.frame.height);
  const ShareableWindow window = wait([&chosen] { return capturable(chosen, "recorded"); });
  // The encoder needs even sizes: an odd size loses one pixel.
  const auto width = static_cast<int32_t>(W) / 2 * 2, height = static_cast<int32_t>(H) / 2 * 2;

  const std::string name = recordingName(chosen.id, now());
  auto audio = params.find("audio");
  auto recorder = std::make_shared<Recorder>(chosen.id, RECORDINGS + "/" + name + ".mp4", window, width, height, rate,
                                             audio != params.end() && audio->is_boolean() && audio->get<bool>(), limit);
  recorder->start();
  recording[name] = recorder;
  captureUntilAtLeast(now() + limit);
  work.after(limit, [name, scheduled = std::weak_ptr<Recorder>(recorder)] { stopAtLimit(name, scheduled); });
  return {{"recording", name}, {"seconds", limit}, {"width", width}, {"height", height}};
}

Json recordStop(const Json& params) {
  const std::string* given = stringMember(params, "recording");
  const std::string name = given ? *given : std::string();

  if (auto found = recording.find(name); found != recording.end()) {
    auto recorder = found->second;
    recording.erase(found);
    const double seconds = recorder->stop();
    if (recording.empty()) captureEnded();
    return {{"recording", name},
            {"path", recorder->url},
            {"mime", "video/mp4"},
            {"bytes", sizeOf(recorder->url).value_or(0)},
            {"seconds", tenths(seconds)}};
  }
  // Only a plain name is looked up on disk: nothing outside the folder is ever reported.
  if (!name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos) {
    const std::string path = RECORDINGS + "/" + name + ".mp4";
    if (auto bytes = sizeOf(path)) return {{"recording", name}, {"path", path}, {"mime", "video/mp4"}, {"bytes", *bytes}};
  }
  fail((name.empty() ? std::string("that") : name) + " is not a recording that is running");
}

#include "platform/linux/sound/pulse_sound.h"

#include <pulse/rtclock.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/linux/streams/stream_clock.h"
#include "base/failure.h"

namespace qc {

namespace {
struct ProplistRelease {
  void operator()(pa_proplist* properties) const { pa_proplist_free(properties); }
};
// Letting go of an operation leaves it running; its callback still comes.
struct OperationRelease {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Operation = std::unique_ptr<pa_operation, OperationRelease>;

constexpr uint32_t RATE = 48000;
constexpr uint8_t CHANNELS = 2;
constexpr size_t FRAME_BYTES = sizeof(float) * CHANNELS;
// Each tap hands over its sound about this often.
constexpr uint32_t FRAGMENT_MILLISECONDS = 20;
// Sound is mixed this long after it played, so that every tap has delivered its part by then.
constexpr double HOLD_SECONDS = 0.2;
// How often held sound is handed out when no tap delivers.
constexpr pa_usec_t TICK_USEC = 100 * PA_USEC_PER_MSEC;
// How long the server may take to answer at the start.
constexpr int ANSWER_MILLISECONDS = 5000;
// How long the start waits for the sound of the streams that play already.
constexpr int FIRST_SOUND_MILLISECONDS = 1000;
// Mixed sound is handed out in parts of about this length.
constexpr double PART_SECONDS = 0.05;
// A stream that keeps dropping its tap is given up after this many new ones.
constexpr int RETAPS = 5;
// Process trees deeper than this are not followed.
constexpr int GENERATIONS = 64;

[[noreturn]] void noServer() {
  fail(
      "the recording could not be started: no sound server answers on this desktop; start PulseAudio or PipeWire, "
      "or record without audio");
}

pid_t parentOf(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The name in parentheses may hold spaces and parentheses itself; the fields follow the last one.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long parent = 0;
  rest >> state >> parent;
  return rest ? static_cast<pid_t>(parent) : 0;
}

// The process a stream was opened by, as the server was told or saw it.
std::vector<pid_t> processesOf(const pa_proplist* properties) {
  std::vector<pid_t> found;
  for (const char* key : {PA_PROP_APPLICATION_PROCESS_ID, "pipewire.sec.pid"}) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    if (!value || !*value) continue;
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (*end == '\0' && number > 0) found.push_back(static_cast<pid_t>(number));
  }
  return found;
}
}  // namespace

struct PulseSound::Tap {
  PulseSound* owner = nullptr;
  uint32_t input = PA_INVALID_INDEX;
  pa_stream* stream = nullptr;
  bool playing = false;  // the stream was not paused when it was tapped
  bool heard = false;    // sound has come from it
};

bool PulseSound::descendsFrom(pid_t process, pid_t ancestor) {
  for (int generation = 0; generation < GENERATIONS && process > 1; ++generation) {
    if (process == ancestor) return true;
    process = parentOf(process);
  }
  return false;
}

PulseSound::PulseSound(pid_t pid, std::function<void(SoundChunk&&)> onSound)
    : pid_(pid), onSound_(std::move(onSound)), mix_(RATE, CHANNELS) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) noServer();
  if (!connect()) {
    const int error = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
    stop();
    // A server that answers but turns this program away (another user's, or a wrong cookie) is
    // told apart from none at all.
    if (error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY)
      fail(
          "the recording could not be started: the sound server refused this program; run it as the user whose "
          "session plays the sound, or record without audio");
    noServer();
  }
}

PulseSound::~PulseSound() { stop(); }

bool PulseSound::connect() {
  std::unique_ptr<pa_proplist, ProplistRelease> properties(pa_proplist_new());
  pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "quorvane-control");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "quorvane-control", properties.get());
  if (!context_) return false;
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseSound*>(self)->loop_, 0); },
      this);
  // Never starts a server of its own: a desktop without one is told so.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  if (pa_threaded_mainloop_start(loop_) < 0) return false;

  pa_threaded_mainloop_lock(loop_);
  waitFor(
      [this] {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
               pa_context_get_state(context_) == PA_CONTEXT_READY;
      },
      ANSWER_MILLISECONDS);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }

  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t event, uint32_t input, void* self) {
        auto* sound = static_cast<PulseSound*>(self);
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
          if (auto tap = sound->taps_.find(input); tap != sound->taps_.end()) {
            sound->close(*tap->second);
            sound->taps_.erase(tap);
            sound->mix_.remove(input);
          }
          return;
        }
        // New, or changed (moved to another output, for one): looked at again.
        sound->look(input);
      },
      this);
  Operation subscribing(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));

  // The streams already playing are tapped before the start returns, so their sound is there from
  // the first picture.
  bool listed = false;
  struct Listing {
    PulseSound* sound;
    bool* listed;
  } listing{this, &listed};
  Operation listing_operation(pa_context_get_sink_input_info_list(
      context_,
      [](pa_context*, const pa_sink_input_info* info, int last, void* data) {
        auto* listing = static_cast<Listing*>(data);
        if (info) listing->sound->consider(*info);
        if (last) {
          *listing->listed = true;
          pa_threaded_mainloop_signal(listing->sound->loop_, 0);
        }
      },
      &listing));
  if (listing_operation) {
    waitFor([&] { return listed || pa_context_get_state(context_) != PA_CONTEXT_READY; }, ANSWER_MILLISECONDS);
    // The listing may still be running when the server is slow: it must not call back into this frame.
    if (pa_operation_get_state(listing_operation.get()) == PA_OPERATION_RUNNING)
      pa_operation_cancel(listing_operation.get());
  }
  const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY && listed;
  // A tap's first sound comes only once the output has played what it had prepared before; that is
  // waited for (briefly), so that the sound of a stream that plays already starts with the pictures.
  if (ready)
    waitFor(
        [this] {
          for (const auto& [input, tap] : taps_)
            if (tap->playing && !tap->heard && PA_STREAM_IS_GOOD(pa_stream_get_state(tap->stream))) return false;
          return true;
        },
        FIRST_SOUND_MILLISECONDS);

  tick_ = pa_context_rttime_new(
      context_, pa_rtclock_now() + TICK_USEC,
      [](pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self) {
        auto* sound = static_cast<PulseSound*>(self);
        sound->deliver(streamSeconds() - HOLD_SECONDS);
        pa_context_rttime_restart(sound->context_, event, pa_rtclock_now() + TICK_USEC);
      },
      this);
  pa_threaded_mainloop_unlock(loop_);
  return ready;
}

void PulseSound::waitFor(const std::function<bool()>& done, int milliseconds) {
  // The loop's wait has no deadline of its own: a timer wakes it.
  timedOut_ = false;
  pa_time_event* alarm = pa_context_rttime_new(
      context_, pa_rtclock_now() + pa_usec_t(milliseconds) * PA_USEC_PER_MSEC,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* sound = static_cast<PulseSound*>(self);
        sound->timedOut_ = true;
        pa_threaded_mainloop_signal(sound->loop_, 0);
      },
      this);
  while (!done() && !timedOut_) pa_threaded_mainloop_wait(loop_);
  if (alarm) pa_threaded_mainloop_get_api(loop_)->time_free(alarm);
}

void PulseSound::look(uint32_t input) {
  if (stopped_) return;
  Operation asked(pa_context_get_sink_input_info(
      context_, input,
      [](pa_context*, const pa_sink_input_info* info, int, void* self) {
        if (info) static_cast<PulseSound*>(self)->consider(*info);
      },
      this));
}

void PulseSound::consider(const pa_sink_input_info& info) {
  if (stopped_) return;
  if (auto known = taps_.find(info.index); known != taps_.end()) {
    const pa_stream_state_t state = pa_stream_get_state(known->second->stream);
    if (PA_STREAM_IS_GOOD(state)) return;
    // The tap ended under the stream (it moved to another output): a new one is made.
    close(*known->second);
    taps_.erase(known);
    if (++retaps_[info.index] > RETAPS) return;
  }
  bool ours = false;
  for (pid_t process : processesOf(info.proplist)) ours = ours || descendsFrom(process, pid_);
  if (ours) tap(info.index, !info.corked);
}

void PulseSound::tap(uint32_t input, bool playing) {
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, RATE, CHANNELS};
  auto made = std::make_unique<Tap>();
  made->owner = this;
  made->input = input;
  made->playing = playing;
  made->stream = pa_stream_new(context_, "recording", &format, nullptr);
  if (!made->stream) return;
  pa_stream_set_monitor_stream(made->stream, input);
  pa_stream_set_read_callback(
      made->stream, [](pa_stream*, size_t, void* tap) { static_cast<Tap*>(tap)->owner->read(*static_cast<Tap*>(tap)); },
      made.get());
  pa_stream_set_state_callback(
      made->stream,
      [](pa_stream* stream, void* data) {
        auto* tap = static_cast<Tap*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
          // What it had mixed stays; it is asked whether the stream plays on somewhere else.
          tap->owner->mix_.remove(tap->input);
          tap->owner->look(tap->input);
        }
      },
      made.get());
  pa_buffer_attr buffer{};
  buffer.maxlength = static_cast<uint32_t>(-1);
  buffer.fragsize = RATE * FRAGMENT_MILLISECONDS / 1000 * FRAME_BYTES;
  // The server finds the output the stream plays to and taps that output for this stream alone.
  if (pa_stream_connect_record(made->stream, nullptr, &buffer,
                               static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
    close(*made);
    return;
  }
  taps_[input] = std::move(made);
}

void PulseSound::read(Tap& tap) {
  const void* data = nullptr;
  size_t bytes = 0;
  const size_t readable = pa_stream_readable_size(tap.stream);
  if (readable == static_cast<size_t>(-1)) return;
  // The last of what waits has just been played to the output; the rest before it, in order.
  const size_t waiting = readable / FRAME_BYTES;  // whole frames: a part of one is not played yet
  double at = streamSeconds() - double(waiting) / RATE;
  while (pa_stream_readable_size(tap.stream) > 0) {
    if (pa_stream_peek(tap.stream, &data, &bytes) < 0 || bytes == 0) break;
    const size_t frames = bytes / FRAME_BYTES;
    // A hole (no data) is a gap in the stream: what follows it plays that much later.
    if (data) {
      copy_.resize(frames * CHANNELS);
      std::memcpy(copy_.data(), data, frames * FRAME_BYTES);
      mix_.add(tap.input, copy_.data(), frames, at);
    }
    at += double(frames) / RATE;
    pa_stream_drop(tap.stream);
  }
  if (!tap.heard) {
    tap.heard = true;
    pa_threaded_mainloop_signal(loop_, 0);
  }
  // Handed out in parts of some length: a part is one entry in the recorder's queue.
  const double until = streamSeconds() - HOLD_SECONDS;
  if (until >= handedOut_ + PART_SECONDS) deliver(until);
}

void PulseSound::deliver(double until) {
  handedOut_ = until;
  for (SoundChunk& chunk : mix_.take(until)) onSound_(std::move(chunk));
}

void PulseSound::close(Tap& tap) {
  if (!tap.stream) return;
  pa_stream_set_read_callback(tap.stream, nullptr, nullptr);
  pa_stream_set_state_callback(tap.stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(tap.stream))) pa_stream_disconnect(tap.stream);
  pa_stream_unref(tap.stream);
  tap.stream = nullptr;
}

void PulseSound::stop() {
  if (!loop_ || stopped_) return;
  pa_threaded_mainloop_lock(loop_);
  stopped_ = true;
  if (context_) {
    for (auto& [input, tap] : taps_) close(*tap);
    taps_.clear();
    if (tick_) pa_threaded_mainloop_get_api(loop_)->time_free(tick_);
    tick_ = nullptr;
    // Everything that has played until now is handed out.
    deliver(streamSeconds() + 1);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace qc

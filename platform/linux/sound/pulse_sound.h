#pragma once
// The sound one application plays, taken from the PulseAudio server (PipeWire's PulseAudio server
// serves it alike). Each playback stream of the application's process, or of a process it started,
// is tapped on its own (a monitor of that one stream, so other applications are never heard), and
// the taps are mixed into one stream of 48 kHz stereo. Streams that begin while it runs are taken
// up as they begin; one that moves to another output is tapped again there.

#include <pulse/pulseaudio.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/capture.h"
#include "platform/linux/sound/sound_mix.h"

namespace qc {

class PulseSound {
 public:
  // Connects to the sound server and begins. Throws "the recording could not be started: …" when
  // no sound server answers. `onSound` is called on the sound thread, never after stop returns.
  PulseSound(pid_t pid, std::function<void(SoundChunk&&)> onSound);
  ~PulseSound();
  PulseSound(const PulseSound&) = delete;
  PulseSound& operator=(const PulseSound&) = delete;

  // Hands out the sound still held back and ends.
  void stop();

  // Whether process `process` is `ancestor` or was started by it, or by one of its children.
  static bool descendsFrom(pid_t process, pid_t ancestor);

 private:
  struct Tap;
  bool connect();
  void waitFor(const std::function<bool()>& done, int milliseconds);
  void look(uint32_t input);
  void consider(const pa_sink_input_info& info);
  void tap(uint32_t input, bool playing);
  void retap(uint32_t input);
  void read(Tap& tap);
  void deliver(double until);
  void close(Tap& tap);

  pid_t pid_;
  std::function<void(SoundChunk&&)> onSound_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* tick_ = nullptr;
  bool stopped_ = false;
  bool timedOut_ = false;
  // Guarded by the loop's lock from here on.
  std::map<uint32_t, std::unique_ptr<Tap>> taps_;  // by sink input
  std::map<uint32_t, int> retaps_;                 // how often each input was tapped again
  SoundMix mix_;
  double handedOut_ = 0;  // sound that plays before this has been handed out
  std::vector<float> copy_;
};

}  // namespace qc

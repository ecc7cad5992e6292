#pragma once
// Process-wide values set once by main before any other thread starts.

#include <cstdint>
#include <optional>
#include <string>

#include "base/serial_queue.h"
#include "platform/bundle.h"

namespace qc {

extern std::string NAME;                  // the program's name in every message that names it
extern std::string STORE;                 // the folder name of its files
extern std::optional<std::string> BY;     // who made it, shown in the status menu
extern std::string RECORDINGS;            // the recordings folder
extern int64_t KEPT_BYTES;                // how many bytes of recordings are kept
extern std::string SUPPORT;               // the application-support folder
extern std::string SOCKET;                // the agents' socket in SUPPORT
extern std::optional<std::string> asked;  // the first command-line argument
extern Bundle BUNDLE;                     // the bundle the executable runs from

// All request handling and every change of shared live state run here, one job at a time.
extern SerialQueue work;
// Stops the process with a message naming `what` unless it runs on `work`: state that belongs to
// work calls this in its accessor, so a use from another thread fails at once, in every build.
void requireWork(const char* what);
// Stops the process with a message naming `what` when it runs on `work`: a caller that waits for
// `work` would otherwise hold it, or run inline what is meant to be queued behind other jobs.
void requireOffWork(const char* what);

inline constexpr int64_t DEFAULT_KEPT_BYTES = 2147483648;

// KEPT_BYTES from the value of QUORVANE_CONTROL_RECORDINGS_BYTES (null when unset): an optional
// sign and decimal digits only, fitting 64 bits; anything else gives the default.
int64_t keptBytes(const char* value);

// Sets NAME, STORE and BY from the bundle's information.
void readNames(const Bundle& bundle);

}  // namespace qc

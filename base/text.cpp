/*
 * Checks and repairs UTF-8 and cuts up text and paths. Checking and repair both walk the bytes by
 * sequenceLength, whose 0 means that no well-formed sequence starts there: the check fails at it,
 * while the repair puts in U+FFFD and goes on.
 */
#include "base/text.h"

#include "base/unicode.h"

namespace qc {

namespace {
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when there is none.
size_t sequenceLength(std::string_view bytes, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before any later byte is read: E2 82 at the end of the text wants 3 bytes and has 2.
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}
}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    size_t length = sequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string repairUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t length = sequenceLength(bytes, at);
    if (length == 0) {
      text += REPLACEMENT;
      // One byte forward only, so a good character after a broken lead survives: E2 41 gives
      // U+FFFD, then "A".
      ++at;
    } else {
      text.append(bytes.substr(at, length));
      at += length;
    }
  }
  return text;
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t at = 0;
  // For "a,,b", at goes 0, 2, 3 and then 5, past the size of 4, which ends the loop; the empty
  // piece at 2 is skipped.
  while (at <= text.size()) {
    size_t end = text.find_first_of(separators, at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) pieces.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

std::string trimmed(std::string_view text) { return std::string(trimmedSpace(text)); }

std::string baseName(std::string_view path) {
  // A path ending in "/" gives an empty name.
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace qc

#pragma once
// Reading back what the helper made: PNG pictures in Base64 and MP4 recordings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

struct DecodedPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The pixel at (x, y) as 0xRRGGBB.
  uint32_t rgb(uint32_t x, uint32_t y) const;
};

// Decodes standard Base64 text of a PNG file; nothing when either is malformed.
std::optional<DecodedPicture> decodePicture(std::string_view base64);

struct Track {
  std::string codec;  // "h264", "aac", …
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
  double frameRate = 0;
  int64_t frames = 0;  // packets the file holds
};

struct MediaFile {
  double seconds = 0;
  std::vector<Track> tracks;
  const Track* find(const std::string& codec) const;
};

// What FFmpeg reads of a media file; nothing when it cannot open it.
std::optional<MediaFile> probeMedia(const std::string& path);

struct HeardSound {
  double seconds = 0;   // how long the decoded sound plays
  double loudness = 0;  // root mean square of its samples, 1 for a full-scale square wave
};

// Decodes the first sound track of a media file; nothing when it has none or it cannot be decoded.
std::optional<HeardSound> decodeSound(const std::string& path);

struct SeenVideo {
  int64_t pictures = 0;  // decoded, every one without an error
  double seconds = 0;    // from the first picture's time to the end of the last one
};

// Decodes the first video track of a media file whole; nothing when it has none, it cannot be
// opened, or any packet fails to decode.
std::optional<SeenVideo> decodeVideo(const std::string& path);

// Copies a video file, marking its video track to be shown turned `degrees` clockwise.
bool turnedCopy(const std::string& from, const std::string& to, double degrees);

}  // namespace qc

#pragma once
// Pictures as agents receive them: PNG bytes in standard Base64 inside a JSON object.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/capture.h"
#include "base/json.h"

namespace qc {

// The PNG file of a picture; nothing when it cannot be encoded. A picture given up is written
// through its own pixels, without another buffer as large.
std::optional<std::string> png(const Picture& picture);
std::optional<std::string> png(Picture&& picture);

// The picture in a PNG file, as RGBA; nothing when the bytes are not a PNG file this can read.
std::optional<Picture> unpng(std::string_view file);

// The width and height a PNG file declares, read from its header alone.
std::optional<std::pair<int32_t, int32_t>> pngSize(std::string_view file);

// Standard Base64 with padding and no line breaks.
std::string base64(std::string_view bytes);
// The bytes of standard Base64 text; nothing when the text is not Base64.
std::optional<std::string> unbase64(std::string_view text);

// {"mime": "image/png", "data": …, "name": name}; nothing when the picture cannot be encoded.
std::optional<Json> pictureObject(const Picture& picture, const std::string& name);
std::optional<Json> pictureObject(Picture&& picture, const std::string& name);

}  // namespace qc

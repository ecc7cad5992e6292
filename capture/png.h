#pragma once
// Pictures as agents receive them: PNG bytes in standard Base64 inside a JSON object.

#include <optional>
#include <string>
#include <string_view>

#include "platform/capture.h"
#include "base/json.h"

// The PNG file of a picture; nothing when it cannot be encoded. A picture given up is written
// through its own pixels, without another buffer as large.
std::optional<std::string> png(const Picture& picture);
std::optional<std::string> png(Picture&& picture);

// Standard Base64 with padding and no line breaks.
std::string base64(std::string_view bytes);

// {"mime": "image/png", "data": …, "name": name}; nothing when the picture cannot be encoded.
std::optional<Json> pictureObject(const Picture& picture, const std::string& name);
std::optional<Json> pictureObject(Picture&& picture, const std::string& name);

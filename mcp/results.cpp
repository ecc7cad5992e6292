#include "mcp/results.h"

#include <cstdio>
#include <string_view>

#include "request/parse.h"
#include "mcp/fit.h"
#include "base/json_value.h"

namespace qc {

namespace {
Json textBlock(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

Json imageBlock(std::string data) { return {{"type", "image"}, {"data", std::move(data)}, {"mimeType", "image/png"}}; }

// A number as a person writes it: at most four decimals, no trailing zeros.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string written = text;
  while (written.back() == '0') written.pop_back();
  if (written.back() == '.') written.pop_back();
  return written;
}

std::string size(Pixels pixels) { return std::to_string(pixels.width) + "×" + std::to_string(pixels.height); }

std::string scaledFrom(const Fitted& picture) {
  if (picture.size == picture.original) return "";
  return " (made smaller from " + size(picture.original) + " to fit the host)";
}

std::string nameOf(const Json& picture) {
  const std::string* name = stringMember(picture, "name");
  return name ? *name : std::string("picture");
}

const char* const UNFIT = "the picture could not be made small enough for this host; take a screenshot of a region";

// A screenshot: the picture and how its pixels map to window points. `window` is the answer of
// "window" for a whole-window picture.
Json windowPicture(const Json& result, const Json& arguments, const Json& window) {
  const std::string* data = stringMember(result, "data");
  auto picture = data ? fitPicture(*data) : std::nullopt;
  if (!picture) return failed(UNFIT);
  std::string text = nameOf(result) + ": " + size(picture->size) + " pixels" + scaledFrom(*picture);
  if (auto region = screenshotRequest(arguments).region) {
    const double factor = region->width / picture->size.width;
    text += ", showing the region at x " + number(region->x) + ", y " + number(region->y) + ", " +
            number(region->width) + "×" + number(region->height) + " points of the window. Window point = (" +
            number(region->x) + " + pixel x × " + number(factor) + ", " + number(region->y) + " + pixel y × " +
            number(factor) + ").";
  } else {
    const double width = window.value("width", 0.0), height = window.value("height", 0.0);
    const double factor = width / picture->size.width;
    text += ", showing the whole window of " + number(width) + "×" + number(height) +
            " points. Window point = picture pixel × " + number(factor) + ".";
  }
  return {{"content", Json::array({textBlock(std::move(text)), imageBlock(std::move(picture->data))})}};
}

// Pictures out of a recording, each after a line saying what it is.
Json framePictures(const Json& result) {
  Json content = Json::array();
  static const Json none = Json::array();
  const Json& frames = result.contains("frames") ? result["frames"] : none;
  content.push_back(textBlock(std::string("recording ") + result.value("recording", "") + ", " +
                              number(result.value("seconds", 0.0)) + " s long: " + std::to_string(frames.size()) +
                              " pictures follow, each after its time."));
  size_t bytes = 0;
  for (const Json& frame : frames) {
    const std::string* data = stringMember(frame, "data");
    auto picture = data ? fitPicture(*data) : std::nullopt;
    if (!picture) return failed(UNFIT);
    bytes += picture->data.size();
    if (bytes > LONGEST_PICTURES)
      return failed("the " + std::to_string(frames.size()) + " pictures come to more than the " +
                    std::to_string(LONGEST_PICTURES) + " bytes an MCP host takes at once; ask for fewer with count");
    // Recordings are made one pixel per window point.
    const double factor = static_cast<double>(picture->original.width) / picture->size.width;
    content.push_back(textBlock(nameOf(frame) + " at " + number(frame.value("at", 0.0)) + " s: " + size(picture->size) +
                                " pixels" + scaledFrom(*picture) + ". Window point ≈ picture pixel × " +
                                number(factor) + "."));
    content.push_back(imageBlock(std::move(picture->data)));
  }
  return {{"content", std::move(content)}};
}

// The bytes compact JSON text takes as the text of a JSON string, quotes left out.
size_t escapedSize(std::string_view json) {
  size_t size = json.size();
  for (char c : json) size += c == '"' || c == '\\';
  return size;
}

// Compact JSON text as the text of a JSON string. Such text holds no control characters (they are
// escaped inside its strings), so only quotes and backslashes need escaping.
std::string asJsonString(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 8 + 2);
  out.push_back('"');
  for (char c : json) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string written(const Json& result) {
  auto text = encode(result);
  return text ? std::move(*text) : *encode(failed("the answer could not be written as JSON"));
}

// The answer's JSON as a text block, and as structured content when it is an object. Put
// together as text: the JSON is written once however often it appears (most of the time of a
// large answer goes into writing it).
std::string plain(const Json& result) {
  auto text = encode(result);
  if (!text) return written(failed("the answer could not be written as JSON"));
  // Measured as written: escaping can double the text, and an object goes out twice.
  const size_t size = std::string_view(R"({"content":[{"type":"text","text":""}]})").size() + escapedSize(*text) +
                      (result.is_object() ? std::string_view(R"(,"structuredContent":)").size() + text->size() : 0);
  if (size > LONGEST_TEXT)
    return written(failed("the answer is " + std::to_string(size) + " bytes, more than the " +
                          std::to_string(LONGEST_TEXT) +
                          " an MCP host takes; ask for less: read with a smaller depth, below one element with ref, "
                          "or with filter \"interactive\""));
  std::string answer = R"({"content":[{"type":"text","text":)" + asJsonString(*text) + "}]";
  if (result.is_object()) answer += R"(,"structuredContent":)" + *text;
  answer += "}";
  return answer;
}
}  // namespace

Json failed(const std::string& sentence) {
  return {{"content", Json::array({textBlock(clipped(sentence))})}, {"isError", true}};
}

std::string clipped(std::string_view text, size_t longest) {
  constexpr std::string_view ELLIPSIS = "…";
  // What each byte costs written by the JSON encoder: control characters as escapes, the rest
  // (UTF-8 included) as they are.
  auto cost = [](unsigned char c) -> size_t {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
    return c < 0x20 ? 6 : 1;
  };
  size_t written = 0, fits = 0;  // `fits`: where a cut leaves room for the ellipsis
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Cut only before a character's first byte.
    if ((c & 0xC0) != 0x80 && written + ELLIPSIS.size() <= longest) fits = i;
    written += cost(c);
    if (written > longest) return std::string(text.substr(0, fits)) + std::string(ELLIPSIS);
  }
  return std::string(text);
}

std::string callTool(const Tool& tool, const Json& arguments, const Ask& ask) {
  Json window;
  if (tool.pictures == Pictures::Window && !screenshotRequest(arguments).region) {
    Json app = Json::object();
    if (auto given = arguments.find("app"); given != arguments.end()) app["app"] = *given;
    Json reply = ask("window", app);
    if (const std::string* error = stringMember(reply, "error")) return written(failed(*error));
    window = reply["result"];
  }
  Json reply = ask(std::string(tool.name), arguments);
  if (const std::string* error = stringMember(reply, "error")) return written(failed(*error));
  const Json& result = reply["result"];
  switch (tool.pictures) {
    case Pictures::Window:
      return written(windowPicture(result, arguments, window));
    case Pictures::Frames:
      return written(framePictures(result));
    case Pictures::None:
      break;
  }
  return plain(result);
}

}  // namespace qc

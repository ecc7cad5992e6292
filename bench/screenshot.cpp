// A screenshot of a 1280 × 800 window (capture, PNG and Base64 through the command) against PNG
// encoding alone of the same pixels; then the PNG settings this program uses against libspng's
// defaults and libpng's on a real window picture (gtk3-widget-factory under Xvfb, 1280 × 800).

#include <png.h>
#include <spng.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/steps.h"
#include "bench/support/desktop_file.h"
#include "bench/support/measure.h"
#include "capture/png.h"
#include "capture/screenshot.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "process/globals.h"
#include "base/json_value.h"
#include "request/parse.h"

namespace qc {

namespace {
// A window laid out like an application: a sidebar, a toolbar of buttons, rows of a list with text
// blocks, and a few coloured controls.
std::string desktop() {
  std::string children;
  // Appends one child object, with a comma before each but the first. The fixed text is 61
  // characters, so four numbers of up to four digits and a seven-character colour make at most 84,
  // within the 160-byte buffer.
  auto box = [&](int x, int y, int w, int h, const char* colour) {
    if (!children.empty()) children += ",";
    char text[160];
    std::snprintf(text, sizeof text, R"({"AXRole":"AXGroup","AXPosition":[%d,%d],"AXSize":[%d,%d],"color":"%s"})", x, y,
                  w, h, colour);
    children += text;
  };
  box(0, 0, 1280, 48, "#e8e8e8");
  // `i % 3` is zero for buttons 0, 3, 6 and 9, which get the blue; the others are near white.
  for (int i = 0; i < 10; ++i) box(8 + i * 90, 8, 80, 32, i % 3 ? "#fafafa" : "#3584e4");
  box(0, 48, 240, 752, "#f0f0f0");
  // The last row starts at 64 + 29 * 24 = 760 and its 22-pixel band ends at 782, inside the
  // 800-pixel window.
  for (int row = 0; row < 30; ++row) {
    // The remainder varies the label widths without randomness, so each run has the same pixels:
    // rows 0, 1 and 2 are 180, 143 and 106 wide.
    box(16, 64 + row * 24, 180 - (row * 37) % 90, 12, "#404040");
    box(256, 64 + row * 24, 1000, 22, row % 2 ? "#ffffff" : "#f6f6f6");
    // Word blocks are 40 to 99 wide at a pitch of 110, so neighbours never touch.
    for (int word = 0; word < 8; ++word)
      box(268 + word * 110, 69 + row * 24, 40 + (row * 13 + word * 29) % 60, 12, "#202020");
  }
  // The closing brackets end, in pairs, the children and window, the window list and application,
  // and the running list and root.
  return R"({"running":[{"id":"com.example.bench","pid":501,"main":0,"windows":[{"AXRole":"AXWindow","AXPosition":[0,0],"AXSize":[1280,800],"children":[)" +
         children + "]}]}]}";
}

std::optional<Picture> readFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The decoder reads from `bytes` without copying it, so `bytes` is declared first and outlives
  // the context.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> png(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(png.get(), bytes.data(), bytes.size());
  spng_ihdr header{};
  size_t size = 0;
  // A missing file leaves `bytes` empty and ends here too, since no header can be read from it.
  if (spng_get_ihdr(png.get(), &header) != 0 || spng_decoded_image_size(png.get(), SPNG_FMT_RGBA8, &size) != 0)
    return std::nullopt;
  Picture picture = blankPicture(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height));
  // `size` is width * height * 4 for RGBA8, 4096000 bytes at 1280 × 800, and the blank picture
  // must have that much room.
  if (spng_decode_image(png.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
  return picture;
}

// libspng with the given settings; level -1 and filters < 0 leave libspng's defaults.
std::string spngWith(const Picture& picture, int level, int filters, bool alpha) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> png(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  // Has libspng keep the output in memory of its own, which `spng_get_png_buffer` hands over
  // below.
  spng_set_option(png.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (level >= 0) spng_set_option(png.get(), SPNG_IMG_COMPRESSION_LEVEL, level);
  if (filters >= 0) spng_set_option(png.get(), SPNG_FILTER_CHOICE, filters);
  spng_ihdr header{static_cast<uint32_t>(picture.width),
                   static_cast<uint32_t>(picture.height),
                   8,
                   static_cast<uint8_t>(alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR),
                   0,
                   0,
                   0};
  spng_set_ihdr(png.get(), &header);
  std::vector<uint8_t> rgb;
  const void* pixels = picture.rgba.data();
  size_t size = picture.rgba.size();
  // The encoder is told that the pixels already have the header's layout, so for RGB every fourth
  // byte must be taken out first: 4096000 bytes become 3072000.
  if (!alpha) {
    rgb.reserve(size / 4 * 3);
    for (size_t i = 0; i < size; i += 4) rgb.insert(rgb.end(), picture.rgba.begin() + i, picture.rgba.begin() + i + 3);
    pixels = rgb.data();
    size = rgb.size();
  }
  // Finalizing also writes the closing chunk, so the buffer fetched next holds a whole PNG.
  spng_encode_image(png.get(), pixels, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  int error = 0;
  // Ownership of the buffer passes to the caller, so it is copied into the string and released
  // with `free`; freeing the context would not release it.
  void* bytes = spng_get_png_buffer(png.get(), &length, &error);
  std::string file(static_cast<const char*>(bytes), length);
  std::free(bytes);
  return file;
}

// libpng with its defaults, RGB.
std::string libpngDefaults(const Picture& picture) {
  std::string file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where the structs are released and an empty string
  // is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Output goes to `file` through the pointer registered here; there is nothing to flush.
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows are RGBA; the A is dropped
  // Rows are packed at width * 4 bytes, so at 1280 pixels row 2 starts at byte 10240. The casts
  // come before the multiplication so that it is done in `size_t`.
  for (int32_t y = 0; y < picture.height; ++y)
    png_write_row(png, picture.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}
}  // namespace

}  // namespace qc

using namespace qc;

int main() {
  const DesktopFile file(desktop());
  usePlatform(makeSimPlatform(file.path));

  const Json params{{"app", "com.example.bench"}};
  // Captured once, outside the timing, so that the floor below holds encoding alone. `front`
  // relies on the one window that `desktop` describes.
  const Picture pixels = capture().picture(capture().windows().front(), 1280, 800);
  // The command runs on `work`, as in the helper: the capture indicator it moves belongs there.
  double command =
      work.sync([&] { return secondsPerCall([&] { screenshot(screenshotRequest(params), stepsHere); }, 2.0); });
  double encoding = secondsPerCall([&] { png(pixels); }, 2.0);
  report("screenshot 1280x800 (capture + PNG + Base64)", command, "PNG of the same pixels", encoding);

  // An unreadable picture stops the run with status 1, after the screenshot result has been
  // printed.
  auto ui = readFixture(QC_BENCH_FIXTURES "/gtk-widget-factory-1280x800.png");
  if (!ui) {
    std::fprintf(stderr, "the window picture cannot be read\n");
    return 1;
  }
  const double ours = secondsPerCall([&] { png(*ui); }, 2.0);
  // Serves as the divisor for the size ratios below.
  const size_t ourSize = png(*ui)->size();
  // The encoders capture `ui` by reference and run only in the loop below, while it is still
  // alive.
  struct Setting {
    const char* name;
    std::function<std::string()> encode;
  } settings[] = {
      {"libspng defaults, RGB", [&] { return spngWith(*ui, -1, -1, false); }},
      {"libspng defaults, RGBA", [&] { return spngWith(*ui, -1, -1, true); }},
      {"libspng level 6 no filters, RGBA", [&] { return spngWith(*ui, 6, SPNG_DISABLE_FILTERING, true); }},
      {"libspng level 1 no filters, RGB", [&] { return spngWith(*ui, 1, SPNG_DISABLE_FILTERING, false); }},
      {"libpng defaults, RGB", [&] { return libpngDefaults(*ui); }},
  };
  std::printf("window picture: ours (libspng level 6, no filters, RGB) %zu bytes\n", ourSize);
  for (const auto& setting : settings) {
    const double seconds = secondsPerCall(setting.encode, 2.0);
    // The timed calls discard their output, so one more encoding is made to learn the size.
    const size_t size = setting.encode().size();
    report(std::string("PNG: ") + setting.name, seconds, "ours", ours);
    // With ours at 100000 bytes, a file of 150000 prints 1.50.
    std::printf("    %zu bytes, %.2f times ours\n", size, static_cast<double>(size) / static_cast<double>(ourSize));
  }
}

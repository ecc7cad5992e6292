// Decoding an application's accessibility replies: any bytes, read as a reply of each shape the
// backend asks for (the first byte chooses), decode without fault into values within the bounds,
// and no object of another application comes out as this one's.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/linux/accessibility/atspi_decode.h"

namespace qc {

namespace {
constexpr const char* OWN = ":1.5";

bool cutRight(const std::string& text, size_t most) { return text.size() <= most; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr const char* SHAPES[] = {CACHE_REPLY, "a(so)", "((so))", "a{ss}", "as", "au", "s"};
  const char* shape = SHAPES[data[0] % (sizeof SHAPES / sizeof *SHAPES)];
  // Untrusted bytes, as GVariant takes them from a message: any serialisation is read safely.
  VariantPtr value(
      g_variant_ref_sink(g_variant_new_from_data(G_VARIANT_TYPE(shape), data + 1, size - 1, FALSE, nullptr, nullptr)));
  const std::string type = shape;
  if (type == CACHE_REPLY) {
    size_t count = 0;
    cacheItemsOf(value.get(), OWN, [&](const Ref& ref, Basics basics) {
      if (ref.bus != OWN || ++count > MOST_CACHED) std::abort();
      if (!cutRight(basics.name, MOST_NAME) || !cutRight(basics.description, MOST_NAME)) std::abort();
      if (basics.childCount < 0) std::abort();
    });
  } else if (type == "a(so)") {
    size_t over = 0;
    auto refs = refsOf(value.get(), OWN, &over);
    if (refs.size() > MOST_CHILDREN || over > g_variant_n_children(value.get())) std::abort();
    for (const Ref& ref : refs)
      if (ref.bus != OWN || ref.empty()) std::abort();
  } else if (type == "((so))") {
    Ref ref = refOf(value.get(), OWN);
    if (!ref.bus.empty() && ref.bus != OWN) std::abort();
  } else if (type == "a{ss}") {
    auto found = attributesOf(value.get());
    if (found.size() > MOST_ATTRIBUTES) std::abort();
    for (const auto& [key, text] : found)
      if (!cutRight(key, MOST_NAME) || !cutRight(text, MOST_NAME)) std::abort();
  } else if (type == "as") {
    GVariantIter iter;
    g_variant_iter_init(&iter, value.get());
    interfacesOf(&iter);
  } else if (type == "au") {
    GVariantIter iter;
    g_variant_iter_init(&iter, value.get());
    statesOf(&iter);
  } else {
    // A string cut anywhere by a bound from the input: never longer, and valid UTF-8 stays valid.
    const char* text = g_variant_get_string(value.get(), nullptr);
    const size_t most = size > 1 ? data[1] : 0;
    std::string cut = boundedText(text, most);
    if (cut.size() > most) std::abort();
    if (g_utf8_validate(text, -1, nullptr) && !g_utf8_validate(cut.c_str(), gssize(cut.size()), nullptr)) std::abort();
  }
  return 0;
}

}  // namespace qc

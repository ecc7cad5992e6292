/*
 * Unpacks GVariant replies into plain C++ values, copying each string it keeps so that nothing
 * returned points into a reply. The widest path is cacheItemsOf, which runs boundedText, statesOf
 * and interfacesOf on each cached object and passes the result to a callback. It checks the
 * reply's type itself, while the other functions unpack straight away and need a value of the
 * right type from their caller. No state is kept between calls.
 */
#include "platform/linux/accessibility/atspi_decode.h"

#include <algorithm>
#include <cstring>

namespace qc {

std::string boundedText(const char* text, size_t most) {
  if (!text) return {};
  // Looking one byte past the bound tells a text that just fits from a longer one without
  // measuring all of it. With `most` 4, "abcé" counts five bytes; text[4] is the second byte of é,
  // so the cut moves back to 3 and gives "abc".
  size_t length = ::strnlen(text, most + 1);
  if (length <= most) return std::string(text, length);
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  length = most;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return std::string(text, length);
}

uint32_t interfacesOf(GVariantIter* names) {
  static constexpr struct {
    const char* name;
    uint32_t bit;
  } KNOWN[] = {
      {"org.a11y.atspi.Action", ACTION},
      {"org.a11y.atspi.Component", COMPONENT},
      {"org.a11y.atspi.EditableText", EDITABLE_TEXT},
      {"org.a11y.atspi.Text", TEXT},
      {"org.a11y.atspi.Value", VALUE},
      {"org.a11y.atspi.Selection", SELECTION},
      {"org.a11y.atspi.Application", APPLICATION},
      {"org.a11y.atspi.Table", TABLE},
      {"org.a11y.atspi.Collection", COLLECTION},
  };
  uint32_t bits = 0;
  const char* name = nullptr;
  // Real objects offer a dozen at most; a longer list is looked at no further.
  for (size_t seen = 0; seen < 64 && g_variant_iter_next(names, "&s", &name); ++seen)
    for (const auto& known : KNOWN)
      if (std::strcmp(known.name, name) == 0) bits |= known.bit;
  return bits;
}

States statesOf(GVariantIter* words) {
  States states = 0;
  guint32 word = 0;
  // The low word comes first: state 33 arrives as bit 1 of the second word. The cast must precede
  // the shift, since shifting a 32-bit value by 32 is undefined. A missing second word leaves the
  // upper states unset.
  for (int index = 0; index < 2 && g_variant_iter_next(words, "u", &word); ++index)
    states |= static_cast<States>(word) << (32 * index);
  return states;
}

std::vector<Ref> refsOf(GVariant* list, const std::string& own, size_t* over) {
  std::vector<Ref> refs;
  const size_t count = g_variant_n_children(list);
  refs.reserve(std::min(count, MOST_CHILDREN));
  size_t index = 0;
  for (; index < count && refs.size() < MOST_CHILDREN; ++index) {
    const char* bus = nullptr;
    const char* path = nullptr;
    g_variant_get_child(list, index, "(&s&o)", &bus, &path);
    if (own != bus) continue;
    Ref ref{bus, path};
    if (!ref.empty()) refs.push_back(std::move(ref));
  }
  // `index` has passed the skipped entries too, so they are not counted as left over: 10,003
  // objects, all of `own`, give 3.
  if (over) *over = count - index;
  return refs;
}

Ref refOf(GVariant* reply, const std::string& own) {
  const char* bus = nullptr;
  const char* path = nullptr;
  g_variant_get(reply, "((&s&o))", &bus, &path);
  if (own != bus) return {};
  // A null path under the right bus name is passed on as it is; Ref::empty() still reports it as
  // empty.
  return Ref{bus, path};
}

std::map<std::string, std::string> attributesOf(GVariant* dictionary) {
  std::map<std::string, std::string> found;
  const size_t count = std::min(g_variant_n_children(dictionary), MOST_ATTRIBUTES);
  for (size_t index = 0; index < count; ++index) {
    const char* key = nullptr;
    const char* value = nullptr;
    g_variant_get_child(dictionary, index, "{&s&s}", &key, &value);
    found[boundedText(key)] = boundedText(value);
  }
  return found;
}

bool cacheItemsOf(GVariant* reply, const std::string& own, const std::function<void(const Ref&, Basics)>& item) {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE(CACHE_REPLY))) return false;
  VariantPtr items(g_variant_get_child_value(reply, 0));
  const size_t count = std::min(g_variant_n_children(items.get()), MOST_CACHED);
  for (size_t index = 0; index < count; ++index) {
    const char *bus = nullptr, *path = nullptr, *appBus = nullptr, *appPath = nullptr, *parentBus = nullptr,
               *parentPath = nullptr, *name = nullptr, *description = nullptr;
    gint32 place = 0, children = 0;
    guint32 role = 0;
    GVariantIter* interfaces = nullptr;
    GVariantIter* states = nullptr;
    g_variant_get_child(items.get(), index, "((&s&o)(&s&o)(&s&o)iias&su&sau)", &bus, &path, &appBus, &appPath,
                        &parentBus, &parentPath, &place, &children, &interfaces, &name, &role, &description, &states);
    // The iterators are allocated by the unpacking, so they are owned before the `continue` below,
    // which would otherwise leak them for each skipped object.
    VariantIterPtr ownedInterfaces(interfaces), ownedStates(states);
    if (own != bus || children < 0) continue;
    Basics basics;
    basics.role = role;
    basics.name = boundedText(name);
    basics.description = boundedText(description);
    basics.states = statesOf(states);
    basics.interfaces = interfacesOf(interfaces);
    basics.childCount = children;
    basics.parent = Ref{parentBus, parentPath};
    item(Ref{bus, path}, std::move(basics));
  }
  return true;
}

}  // namespace qc

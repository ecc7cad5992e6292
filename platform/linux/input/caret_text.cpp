#include "platform/linux/input/caret_text.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/failure.h"

namespace qc {

namespace {
// Looking for the focused element goes no further than this many objects.
constexpr size_t MOST_OBJECTS = 6500;

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    char buffer[6];
    const gint length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    out.append(buffer, static_cast<size_t>(length));
  }
  return out;
}

// An integer property of an object's Text interface; nothing when it cannot be read.
std::optional<int32_t> textNumber(AtspiBus& bus, const Ref& ref, const char* name, double seconds) {
  VariantPtr reply = bus.call(ref, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.a11y.atspi.Text", name), "(v)", seconds);
  if (!reply) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  VariantPtr value(inner);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
  return g_variant_get_int32(value.get());
}
}  // namespace

void typeWithCaret(LinuxDesktop& desktop, int32_t pid, const std::u32string& characters,
                   const std::function<bool(char32_t)>& keyed, const std::function<void(char32_t)>& press) {
  if (std::all_of(characters.begin(), characters.end(), keyed)) {
    for (char32_t character : characters) press(character);
    return;
  }

  // The focused text element of the application takes what the layout has no key for.
  AtspiBus& bus = desktop.bus;
  AtspiTree& tree = desktop.tree;
  tree.forget();
  const std::string app = desktop.busOf(pid);
  Ref field;
  if (!app.empty()) {
    std::vector<Ref> level{Ref{app, ROOT_PATH}};
    size_t seen = 0;
    while (!level.empty() && field.empty() && seen < MOST_OBJECTS) {
      // The application object itself is never "showing"; its windows and what shows in them are.
      tree.fetch(level, [](const Basics& b) {
        return b.parent.path == ROOT_PATH || has(b.states, ATSPI_STATE_SHOWING) ? CHILDREN : Need(0);
      });
      if (level.front().path == ROOT_PATH) tree.node(level.front(), CHILDREN);
      std::vector<Ref> next;
      for (const Ref& ref : level) {
        const Node& node = tree.node(ref, BASICS);
        if (!node.basics.ok()) continue;
        const Basics& basics = node.basics.value;
        if (has(basics.states, ATSPI_STATE_FOCUSED) && (basics.interfaces & EDITABLE_TEXT) &&
            has(basics.states, ATSPI_STATE_EDITABLE)) {
          field = ref;
          break;
        }
        if (ref.path == ROOT_PATH || has(basics.states, ATSPI_STATE_SHOWING))
          if (node.children.ok()) next.insert(next.end(), node.children.value.begin(), node.children.value.end());
      }
      seen += level.size();
      level = std::move(next);
    }
  }
  if (field.empty())
    fail(
        "the text could not be typed: the keyboard layout has no key for some of its characters, and no focused "
        "element of the application takes text to insert them; focus a text field first, or use fill");
  const double seconds = tree.timeout(field.bus);
  auto caret = textNumber(bus, field, "CaretOffset", seconds);
  if (!caret) fail("the text could not be typed: the focused element does not tell where its caret is");
  // The whole text in one insertion: keys and insertions mixed could arrive out of order.
  const std::string whole = utf8(characters);
  VariantPtr done =
      bus.call(field, "org.a11y.atspi.EditableText", "InsertText",
               // The length is in bytes, as the toolkits take it.
               g_variant_new("(isi)", static_cast<gint32>(*caret), whole.c_str(), static_cast<gint32>(whole.size())),
               "(b)", seconds);
  gboolean ok = FALSE;
  if (done) g_variant_get(done.get(), "(b)", &ok);
  if (!ok) fail("the text could not be typed: the focused element refused the characters its layout has no key for");
  bus.call(field, "org.a11y.atspi.Text", "SetCaretOffset",
           g_variant_new("(i)", static_cast<gint32>(*caret + static_cast<int64_t>(characters.size()))), "(b)", seconds);
  tree.forget();
}

}  // namespace qc

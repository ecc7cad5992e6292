#include "platform/linux/dbus/glib_loop.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/dbus/glib_handles.h"

namespace qc {

namespace {
using Closure = std::function<void()>;

gboolean runOnce(gpointer data) {
  (*static_cast<Closure*>(data))();
  return G_SOURCE_REMOVE;
}
gboolean runAgain(gpointer data) {
  (*static_cast<Closure*>(data))();
  return G_SOURCE_CONTINUE;
}
void release(gpointer data) { delete static_cast<Closure*>(data); }

GMainContext* callersContext() {
  GMainContext* context = g_main_context_get_thread_default();
  return context ? context : g_main_context_default();
}
}  // namespace

void idle(std::function<void()> task) {
  SourcePtr source(g_idle_source_new());
  g_source_set_callback(source.get(), runOnce, new Closure(std::move(task)), release);
  g_source_attach(source.get(), callersContext());
}

void everyOnLoop(double seconds, std::function<void()> tick) {
  auto ms = static_cast<guint>(std::max(1.0, std::round(seconds * 1000)));
  SourcePtr source(g_timeout_source_new(ms));
  g_source_set_callback(source.get(), runAgain, new Closure(std::move(tick)), release);
  g_source_attach(source.get(), g_main_context_default());
}

void iterateUntil(const bool& done) {
  GMainContext* context = callersContext();
  while (!done) g_main_context_iteration(context, TRUE);
}

}  // namespace qc

#pragma once
// GLib and GIO values owned the C++ way: each releases itself with the function GLib asks for.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace qc {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

struct GVariantRelease {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantRelease>;

struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorRelease>;

struct GFreeRelease {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeRelease>;

struct GSourceRelease {
  void operator()(GSource* source) const { g_source_unref(source); }
};
using SourcePtr = std::unique_ptr<GSource, GSourceRelease>;

struct GVariantIterRelease {
  void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
using VariantIterPtr = std::unique_ptr<GVariantIter, GVariantIterRelease>;

struct GMainContextRelease {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextPtr = std::unique_ptr<GMainContext, GMainContextRelease>;

// A floating or new reference taken over: floating ones are sunk first.
inline VariantPtr owned(GVariant* value) { return VariantPtr(value ? g_variant_ref_sink(value) : nullptr); }

// Makes `context` the thread's default for as long as the value lives, so asynchronous calls
// started meanwhile report back there.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace qc

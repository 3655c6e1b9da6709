// Owning pointers for GLib, GObject and GIO values, one spelling for the whole
// program. Header-only; only code that already speaks GLib includes it, through
// the util_glib target, so the util library itself stays free of GLib.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace opl {

// Calls Free on a non-null pointer.
template <auto Free>
struct GDeleter {
  template <typename T>
  void operator()(T* pointer) const {
    if (pointer != nullptr) Free(pointer);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GDeleter<g_object_unref>>;
using GCharPtr = std::unique_ptr<gchar, GDeleter<g_free>>;
using GStrvPtr = std::unique_ptr<gchar*, GDeleter<g_strfreev>>;
using GErrorPtr = std::unique_ptr<GError, GDeleter<g_error_free>>;
using GVariantPtr = std::unique_ptr<GVariant, GDeleter<g_variant_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, GDeleter<g_bytes_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, GDeleter<g_main_context_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GDeleter<g_main_loop_unref>>;

// The out-parameter of a GLib call that can fail, freed with the slot:
//   GErrorSlot error;
//   if (!g_file_get_contents(path, &data, nullptr, error.out())) Log(error.message());
class GErrorSlot {
 public:
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  ~GErrorSlot() { Clear(); }

  // For the call; an error left from an earlier call is freed first.
  GError** out() {
    Clear();
    return &error_;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // The error's text, or "" when there is none.
  const char* message() const { return error_ != nullptr ? error_->message : ""; }
  bool Matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }

 private:
  void Clear() {
    if (error_ != nullptr) g_error_free(error_);
    error_ = nullptr;
  }

  GError* error_ = nullptr;
};

}  // namespace opl

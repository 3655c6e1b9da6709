/*
 * Connects the browser to its web process extension: finds the library near the executable, has
 * WebKit load it with the session's settings, and receives what it reports. AttachContext comes
 * first and keeps in library_error_ why the extension cannot be used; AttachView then subscribes
 * to a view's messages, and WaitUntilReady blocks until the extension has answered. The signal
 * handlers and the wait share ready_, signing_ and process_ended_ without a lock, because the wait
 * itself runs the main loop that dispatches those signals. An unusable library costs only a
 * warning until WaitUntilReady turns it into an error.
 */
#include "webext/host.h"

#include <gmodule.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "util/log.h"
#include "util/text.h"
#include "webext/protocol.h"

#ifndef OPL_INSTALL_LIBDIR
#define OPL_INSTALL_LIBDIR "lib"
#endif
#ifndef OPL_MULTIARCH
// Left empty, the path component vanishes and FindDirectory's third candidate equals its last.
#define OPL_MULTIARCH ""
#endif

namespace opl {

namespace {

constexpr char kNotLoaded[] = "web extension not loaded, but sendConfigKey needs it: ";

// stat follows symbolic links, so a link to a regular file counts too; a failing stat counts as
// absent.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The library must load and offer WebKit's entry point; a file that does not
// would be skipped by the engine with a warning nobody reads.
std::string CheckLibrary(const std::string& path) {
  GModule* module = g_module_open(
      path.c_str(), static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (module == nullptr) return g_module_error();
  gpointer entry = nullptr;
  std::string error;
  if (!g_module_symbol(module, "webkit_web_extension_initialize_with_user_data", &entry)) {
    // Copied into a string before g_module_close, which may replace GLib's last error text.
    error = g_module_error();
  }
  g_module_close(module);
  return error;
}

// "page console error: text (script:line)": errors at info level, the rest at
// debug level (the extension sends those only when the log shows them).
void LogConsoleMessage(GVariant* parameters) {
  const gchar* level = nullptr;
  const gchar* text = nullptr;
  const gchar* source = nullptr;
  guint32 line = 0;
  // The caller has checked the type; "&s" lends pointers into the variant, so they hold only while
  // the message does.
  g_variant_get(parameters, "(&s&s&su)", &level, &text, &source, &line);
  const std::string printable_text = Printable(text);
  const std::string printable_source = Printable(source);
  const LogEvent event("page-console");
  if (g_strcmp0(level, "error") == 0) {
    LogInfo(event, "page console %s: %s (%s:%u)", level, printable_text.c_str(),
            printable_source.c_str(), line);
  } else {
    // Here the level is whatever text the web process sent, so it is escaped too; the branch above
    // has already matched it to "error".
    LogDebug(event, "page console %s: %s (%s:%u)", Printable(level).c_str(), printable_text.c_str(),
             printable_source.c_str(), line);
  }
}

}  // namespace

std::string WebExtensionHost::FindDirectory(const std::string& executable_path) {
  namespace fs = std::filesystem;
  // For /usr/bin/app, bin is /usr/bin and prefix is /usr, so the search goes from
  // /usr/bin/web-extensions to the folders under /usr/lib. The first one holding the library wins.
  const fs::path bin = fs::path(executable_path).parent_path();
  const fs::path prefix = bin.parent_path();
  const fs::path candidates[] = {
      bin / "web-extensions",
      prefix / OPL_INSTALL_LIBDIR / "orvanta-pallock" / "web-extensions",
      prefix / "lib" / OPL_MULTIARCH / "orvanta-pallock" / "web-extensions",
      prefix / "lib" / "orvanta-pallock" / "web-extensions",
  };
  for (const fs::path& candidate : candidates) {
    if (!IsRegularFile((candidate / webext::kLibraryName).string())) continue;
    std::error_code error;
    // Tidying the path is optional: if it fails, the candidate is returned as it was built.
    const fs::path normal = fs::weakly_canonical(candidate, error);
    return (error ? candidate : normal).string();
  }
  return "";
}

void WebExtensionHost::AttachContext(WebKitWebContext* context) {
  // The executable's own path, never the environment or the working folder:
  // every library in this folder runs inside the pages' processes.
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string directory = error ? "" : FindDirectory(executable.string());
  if (directory.empty()) {
    library_error_ =
        "not found beside " + (error ? std::string("the executable") : executable.string());
  } else {
    library_error_ = CheckLibrary(directory + "/" + webext::kLibraryName);
  }
  if (!library_error_.empty()) {
    LogWarning("web extension unavailable (%s); requests for the quit address reach their server",
               library_error_.c_str());
    return;
  }
  LogDebug("web extension in %s", directory.c_str());
  // Both calls must come before the context starts a web process, since the extension reads its
  // settings once, at initialisation. The console level travels as one byte, which the extension
  // casts back to the enum.
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(webext::kInitDataType, settings_.quitUrl.c_str(),
                             settings_.sendConfigKey ? TRUE : FALSE, settings_.configKey.c_str(),
                             static_cast<guchar>(settings_.console)));
}

void WebExtensionHost::AttachView(WebKitWebView* engine_view) {
  // The handlers receive this host as a bare pointer, so it must outlive the view's signals.
  g_signal_connect(engine_view, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(engine_view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
}

gboolean WebExtensionHost::OnUserMessage(WebKitWebView* engine_view, WebKitUserMessage* message,
                                         gpointer self) {
  auto* host = static_cast<WebExtensionHost*>(self);
  const std::string name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == webext::kReadyMessage) {
    // An ill-typed ready message leaves ready_ unset, so WaitUntilReady treats it as no answer.
    if (parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(webext::kReadyType))) {
      return TRUE;
    }
    gboolean signing = FALSE;
    g_variant_get(parameters, webext::kReadyType, &signing);
    // The extension reports once for each page it sees created, hence the log line for the first
    // report only; signing_ follows the latest.
    if (!host->ready_)
      LogDebug("web extension ready (signing requests: %s)", signing ? "yes" : "no");
    host->ready_ = true;
    host->signing_ = signing != FALSE;
    return TRUE;
  }
  if (name == webext::kBlockedMessage) {
    if (parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(webext::kBlockedType))) {
      return TRUE;
    }
    const gchar* url = nullptr;
    g_variant_get(parameters, "(&s)", &url);
    if (host->on_blocked_) host->on_blocked_(engine_view, url);
    return TRUE;
  }
  if (name == webext::kConsoleMessage) {
    if (parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(webext::kConsoleType))) {
      LogConsoleMessage(parameters);
    }
    return TRUE;
  }
  if (name == webext::kConsoleSuppressedMessage) {
    // Arrives in place of the first message over a page's budget, so once per page in a budget
    // minute.
    LogInfo(LogEvent("page-console"),
            "page console: more messages suppressed (at most %d a minute per window)",
            webext::kConsoleLinesPerMinute);
    return TRUE;
  }
  // Unknown names are left to other handlers; known ones return TRUE even when malformed.
  return FALSE;
}

void WebExtensionHost::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                              gpointer self) {
  static_cast<WebExtensionHost*>(self)->process_ended_ = true;
}

Error WebExtensionHost::WaitUntilReady(int64_t timeout_ns) {
  if (!library_error_.empty()) {
    return Error(Error::kFailedToInitializeEngine, kNotLoaded + library_error_);
  }
  bool timed_out = false;
  // The timer also wakes the blocking iteration below, which could otherwise sleep forever.
  // Nanoseconds are cut to whole milliseconds: 2'500'000 gives 2.
  const guint timer = g_timeout_add(
      static_cast<guint>(timeout_ns / 1'000'000),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!ready_ && !process_ended_ && !timed_out) g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has removed itself; one still pending must go, as it points to a local
  // variable.
  if (!timed_out) g_source_remove(timer);

  if (!ready_ && process_ended_) {
    return Error(Error::kFailedToInitializeEngine,
                 std::string(kNotLoaded) + "the web process ended");
  }
  if (!ready_) {
    return Error(Error::kFailedToInitializeEngine,
                 std::string(kNotLoaded) + "no web process reported it running");
  }
  // The extension echoes the flag it was given, so a difference shows that the settings did not
  // arrive as sent.
  if (signing_ != settings_.sendConfigKey) {
    return Error(Error::kFailedToInitializeEngine,
                 std::string(kNotLoaded) + "it did not take the browser's settings");
  }
  return Error::Ok();
}

}  // namespace opl

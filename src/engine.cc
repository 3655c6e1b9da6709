// Engine lifetime and set-up: the parent-process watchdog, the shared web context
// with its data in the cache folder, the web-process sandbox, and the settings
// that the configuration's user agent and switches make.
#include "engine.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/gpu.h"
#include "platform/rendering.h"
#include "util/crash.h"
#include "util/log.h"

namespace opl {

namespace {

GObjectPtr<WebKitWebContext> g_context;
// A hidden view that starts the web process while the rest of start-up runs;
// every window's view is related to it and so shares that process.
GObjectPtr<WebKitWebView> g_first_view;
// Started by StartEngineProbes, taken by LoadEngine.
std::future<bool> g_sandbox_probe;
// Probed once, before the first view: that view must not start accelerated
// compositing on a machine that has no GPU for it.
GpuProbe g_gpu;

// Ends this process when the process that started it ends (an exam launcher
// that dies must not leave a locked-down browser behind).
void WatchParent() {
  const pid_t parent = getppid();
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (pidfd < 0) return;
  pollfd fd{pidfd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&fd, 1, -1);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return;
  }
  std::fflush(stderr);
  _exit(0);
}

// The web-process sandbox needs working unprivileged namespaces (bubblewrap);
// in some containers it cannot run, and turning it on there would kill every
// web process, so it is tried first. It may run on a thread of its own while
// the toolkit starts, which sets and unsets environment variables: so the
// environment (and the PATH that finds bwrap) is a copy taken beforehand, and
// the spawn never reads the live one.
bool SandboxWorks(gchar** environment) {
  gchar* argv[] = {const_cast<gchar*>("bwrap"), const_cast<gchar*>("--ro-bind"),
                   const_cast<gchar*>("/"),     const_cast<gchar*>("/"),
                   const_cast<gchar*>("true"),  nullptr};
  gint status = -1;
  GError* error = nullptr;
  const gboolean spawned = g_spawn_sync(
      nullptr, argv, environment,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, nullptr, &status, &error);
  g_strfreev(environment);
  if (!spawned) {
    LogDebug("web process sandbox unavailable: %s", error->message);
    g_error_free(error);
    return false;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    LogDebug("web process sandbox unavailable: bwrap cannot run here");
    return false;
  }
  return true;
}

std::string CachePath(const char* entry) {
  wxFileName dir = GetCacheDir();
  if (entry != nullptr) dir.AppendDir(entry);
  return dir.GetPath().utf8_string();
}

}  // namespace

WebKitWebContext* GetEngineContext() { return g_context.get(); }

void StartEngineProbes() {
  g_sandbox_probe = std::async(std::launch::async, SandboxWorks, g_get_environ());
}

Error LoadEngine() {
  std::thread(WatchParent).detach();

  // The context goes first so that nothing later waits for it; the engine's
  // helper processes start with the first view.
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", CachePath("data").c_str(),    //
      "base-cache-directory", CachePath("cache").c_str(),  //
      "local-storage-directory", CachePath("Local Storage").c_str(), nullptr));
  g_context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_set_cache_model(g_context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  const bool sandbox_works =
      g_sandbox_probe.valid() ? g_sandbox_probe.get() : SandboxWorks(g_get_environ());
  if (sandbox_works) {
    webkit_web_context_set_sandbox_enabled(g_context.get(), TRUE);
    LogDebug("web process sandbox enabled");
  }
  g_gpu = ProbeGpu();
  GObjectPtr<WebKitSettings> first_settings(webkit_settings_new());
  if (!g_gpu.usable) {
    webkit_settings_set_hardware_acceleration_policy(first_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_first_view.reset(WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_context.get(),
                                     "settings", first_settings.get(), nullptr))));
  webkit_web_view_load_uri(g_first_view.get(), "about:blank");
  webkit_web_context_prefetch_dns(g_context.get(), "localhost");
  return Error(Error::kOk);
}

void ShutdownEngine() {
  // The helper processes end with this one; nothing of theirs needs waiting for.
}

Error App::EngineApp::Init(const Config& config, const AdapterOptions& options) {
  if (GetEngineContext() == nullptr) return Error(Error::kFailedToInitializeCef);
  settings_.reset(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings_.get(), FALSE);
  const RenderingChoice rendering = ChooseRendering(config.cefArgs, [] { return g_gpu; });
  if (!rendering.accelerated) {
    webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  LogInfo("%s", DescribeRendering(rendering).c_str());
  if (!options.userAgentProduct.empty()) {
    const std::string& product = options.userAgentProduct;
    const size_t slash = product.find('/');
    const std::string name = product.substr(0, slash);
    const std::string version = slash == std::string::npos ? "" : product.substr(slash + 1);
    webkit_settings_set_user_agent_with_application_details(
        settings_.get(), name.c_str(), version.empty() ? nullptr : version.c_str());
  }
  if (!options.userAgent.empty()) {
    webkit_settings_set_user_agent(settings_.get(), options.userAgent.c_str());
  }
  for (const auto& [name, value] : config.cefArgs) {
    if (!ApplySwitch(name, value))
      LogDebug("engine switch %s has no equivalent, ignored", name.c_str());
  }
  return Error(Error::kOk);
}

bool App::EngineApp::ApplySwitch(const std::string& name, const std::string& value) {
  GObject* settings = G_OBJECT(settings_.get());
  if (name == "headless") return true;  // the configuration's headless flag does the work
  // The rendering choice has already read these.
  if (name == kDisableGpuSwitch || name == kEnableGpuSwitch) return true;
  if (name == "enable-media-stream") {
    media_streams_ = true;
    webkit_settings_set_enable_media_stream(settings_.get(), TRUE);
    return true;
  }
  std::string property = name;
  bool negate = false;
  if (name.rfind("disable-", 0) == 0) {
    property = "enable-" + name.substr(8);
    negate = true;
  }
  GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), property.c_str());
  if (pspec == nullptr || (pspec->flags & G_PARAM_WRITABLE) == 0) return false;
  const GType type = G_PARAM_SPEC_VALUE_TYPE(pspec);
  if (negate) {
    if (type != G_TYPE_BOOLEAN) return false;
    g_object_set(settings, property.c_str(), FALSE, nullptr);
  } else if (type == G_TYPE_BOOLEAN) {
    const bool on = value.empty() || value == "1" || value == "true";
    g_object_set(settings, property.c_str(), on ? TRUE : FALSE, nullptr);
  } else if (type == G_TYPE_STRING) {
    g_object_set(settings, property.c_str(), value.c_str(), nullptr);
  } else if (type == G_TYPE_UINT) {
    g_object_set(settings, property.c_str(),
                 static_cast<guint>(std::strtoul(value.c_str(), nullptr, 10)), nullptr);
  } else if (type == G_TYPE_INT) {
    g_object_set(settings, property.c_str(),
                 static_cast<gint>(std::strtol(value.c_str(), nullptr, 10)), nullptr);
  } else if (G_TYPE_IS_ENUM(type)) {
    GEnumClass* enums = static_cast<GEnumClass*>(g_type_class_ref(type));
    GEnumValue* entry = g_enum_get_value_by_nick(enums, value.c_str());
    if (entry != nullptr) g_object_set(settings, property.c_str(), entry->value, nullptr);
    g_type_class_unref(enums);
    if (entry == nullptr) return false;
  } else {
    return false;
  }
  LogDebug("engine setting %s applied", property.c_str());
  return true;
}

WebKitWebView* App::EngineApp::NewView() const {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", g_first_view.get(),
                                      "settings", settings_.get(), nullptr));
}

Error App::Init(const AdapterOptions& options) {
  OPL_CHECK(config_.ok());
  Error error = engine_app_->Init(config_.value(), options);
  if (!error.ok()) return Error(Error::kFailedToInitializeCef);
  engine_client_->AttachContext(GetEngineContext());
  InstallCrashHandlers();
  return Error(Error::kOk);
}

}  // namespace opl

// Engine set-up: the shared web context with its data in the cache folder, the
// web-process sandbox, and the settings that the configuration's user agent and
// switches make.
#include "shell/engine.h"

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "shell/cache.h"
#include "shell/engine_lockdown.h"
#include "shell/engine_switches.h"
#include "shell/system_proxy.h"
#include "util/log.h"
#include "util/phase.h"
#include "util/text.h"
#include "webext/host.h"

namespace opl {

namespace {

// The session's language as a dictionary name ("de_DE" from "de_DE.UTF-8"),
// English without one.
std::string SessionLanguage() {
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string language = *name;
    language = language.substr(0, language.find_first_of(".@"));
    if (language.size() >= 2 && language != "C" && language != "POSIX") return language;
  }
  return "en_US";
}

// The engine checks with enchant, which finds Debian's hunspell dictionaries
// in /usr/share/hunspell (and those of its other providers); a language
// without one is silently not checked, so the log says so.
void TurnOnSpellChecking(WebKitWebContext* context, const Config& config) {
  std::vector<std::string> languages = config.spellCheckLanguages;
  if (languages.empty()) languages.push_back(SessionLanguage());
  std::vector<const gchar*> names;
  std::string listed;
  for (const std::string& language : languages) {
    names.push_back(language.c_str());
    listed += (listed.empty() ? "" : ", ") + Printable(language);
    const std::string dictionary = "/usr/share/hunspell/" + language + ".dic";
    if (!g_file_test(dictionary.c_str(), G_FILE_TEST_IS_REGULAR)) {
      LogWarning("spell checking: no hunspell dictionary %s (install the hunspell package for %s)",
                 Printable(dictionary).c_str(), Printable(language).c_str());
    }
  }
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  LogInfo("spell checking in %s", listed.c_str());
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
  GErrorSlot error;
  const gboolean spawned = g_spawn_sync(
      nullptr, argv, environment,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, nullptr, &status, error.out());
  g_strfreev(environment);
  if (!spawned) {
    LogWarning("web process sandbox unavailable: %s", error.message());
    return false;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    LogWarning("web process sandbox unavailable: bwrap cannot run here");
    return false;
  }
  return true;
}

// Before the first view: the network process takes the settings it starts with.
void ApplyProxy(WebKitWebsiteDataManager* data_manager, const ProxyConfig& configured) {
  ProxyConfig proxy = configured;
  switch (proxy.mode) {
    case ProxyConfig::Mode::kSystem:
      if (std::optional<ProxyConfig> desktop = DesktopProxy()) {
        LogInfo("proxy: the desktop's settings");
        proxy = std::move(*desktop);
        break;
      }
      LogInfo("proxy: the system's settings");
      return;
    case ProxyConfig::Mode::kNone:
      webkit_website_data_manager_set_network_proxy_settings(
          data_manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
      LogInfo("proxy: none");
      return;
    case ProxyConfig::Mode::kCustom:
      break;
  }
  std::vector<const gchar*> ignore;
  ignore.reserve(proxy.ignoreHosts.size() + 1);
  std::string ignored;
  for (const std::string& host : proxy.ignoreHosts) {
    ignore.push_back(host.c_str());
    ignored += ignored.empty() ? "" : ", ";
    ignored += host;
  }
  ignore.push_back(nullptr);
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new(proxy.url.c_str(), ignore.data());
  webkit_website_data_manager_set_network_proxy_settings(
      data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  if (ignored.empty()) {
    LogInfo("proxy: %s", Printable(proxy.url).c_str());
  } else {
    LogInfo("proxy: %s, not for %s", Printable(proxy.url).c_str(), Printable(ignored).c_str());
  }
}

}  // namespace

void Engine::StartProbes() {
  sandbox_probe_ = std::async(std::launch::async, SandboxWorks, g_get_environ());
}

Error Engine::Load(const RenderingChoice& rendering, CacheKeeps clean_end_keeps,
                   const ProxyConfig& proxy) {
  rendering_ = rendering;
  // The context goes first so that nothing later waits for it; the engine's
  // helper processes start with the first view. Local storage that is not to
  // outlive a clean end lives with the rest of the data.
  const std::string local_storage = clean_end_keeps == CacheKeeps::kLocalStorage
                                        ? CachePath(kLocalStorageEntry)
                                        : CachePath("data") + "/local-storage";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(
      webkit_website_data_manager_new("base-data-directory", CachePath("data").c_str(),    //
                                      "base-cache-directory", CachePath("cache").c_str(),  //
                                      "local-storage-directory", local_storage.c_str(), nullptr));
  LockDownDataManager(data_manager.get());
  ApplyProxy(data_manager.get(), proxy);
  // On disk, so that the cookies of the exam's site survive a crash with the
  // rest of the pages' storage (a clean end removes them).
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager.get()),
      (CachePath("data") + "/cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // The context has looked for OpenGL (see HideOpenGl); the web processes
  // started from here on find it.
  RevealOpenGl();
  LogPhase("engine context made");
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  extension_host_.AttachContext(context_.get());
  const bool sandbox_works =
      sandbox_probe_.valid() ? sandbox_probe_.get() : SandboxWorks(g_get_environ());
  LogPhase("sandbox probe answered");
  if (sandbox_works) {
    webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
    LogDebug("web process sandbox enabled");
  }
  // Like every later view, the first one takes the chosen path: it must not
  // start accelerated compositing on a machine that has no GPU for it.
  GObjectPtr<WebKitSettings> first_settings(webkit_settings_new());
  if (!rendering_.accelerated) {
    webkit_settings_set_hardware_acceleration_policy(first_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  first_view_.reset(WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                     "settings", first_settings.get(), nullptr))));
  LogPhase("first view made");
  extension_host_.AttachView(first_view_.get());
  webkit_web_view_load_uri(first_view_.get(), "about:blank");
  LogPhase("web process launched");
  webkit_web_context_prefetch_dns(context_.get(), "localhost");
  return Error::Ok();
}

Error Engine::Configure(const Config& config) {
  if (context_ == nullptr)
    return Error(Error::kFailedToInitializeEngine, "the engine is not loaded");
  settings_.reset(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings_.get(), FALSE);
  if (!rendering_.accelerated) {
    webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  LogInfo("%s", DescribeRendering(rendering_).c_str());
  if (!config.userAgentProduct.empty()) {
    const std::string& product = config.userAgentProduct;
    const size_t slash = product.find('/');
    const std::string name = product.substr(0, slash);
    const std::string version = slash == std::string::npos ? "" : product.substr(slash + 1);
    webkit_settings_set_user_agent_with_application_details(
        settings_.get(), name.c_str(), version.empty() ? nullptr : version.c_str());
  }
  if (!config.userAgent.empty()) {
    webkit_settings_set_user_agent(settings_.get(), config.userAgent.c_str());
  }
  for (const auto& [name, value] : config.cefArgs) {
    if (!ApplySwitch(name, value))
      LogDebug("engine switch %s has no equivalent, ignored", name.c_str());
  }
  if (config.spellCheck) {
    TurnOnSpellChecking(context_.get(), config);
  } else {
    webkit_web_context_set_spell_checking_enabled(context_.get(), FALSE);
  }
  return Error::Ok();
}

bool Engine::ApplySwitch(const std::string& name, const std::string& value) {
  if (name == "enable-media-stream") media_streams_ = true;
  return ApplyEngineSwitch(settings_.get(), name, value);
}

WebKitWebView* Engine::NewView() const {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_.get(),
                                      "settings", settings_.get(), nullptr));
}

}  // namespace opl

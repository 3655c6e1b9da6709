// The browser's web process extension: WebKit loads it into every web process
// of the browser, where each request of each page passes through "send-request"
// before it is sent. It applies what the browser decided and handed over at
// process start: requests for the quit address are cancelled (and reported to
// the browser, which ends the session), and with the configuration key on every
// HTTP(S) request is signed with it. It also hands the pages' console messages
// to the browser for its log, no more than a few a minute per page. It takes
// no decisions of its own.
//
// Threads: WebKit calls everything here on the web process's main thread.
#include <gmodule.h>
#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "webext/protocol.h"
#include "webext/request_signature.h"

namespace opl::webext {
namespace {

struct Settings {
  std::string quit_url;
  bool send_key = false;
  std::string config_key;
  ConsoleReport console = ConsoleReport::kNone;
};

// A page's console messages in the current minute.
struct ConsoleBudget {
  gint64 minute_start = 0;  // monotonic microseconds
  int sent = 0;
};

constexpr gint64 kMinuteUs = 60 * G_USEC_PER_SEC;
constexpr char kBudgetKey[] = "opl-console-budget";

// Set once at initialisation; lives as long as the process.
const Settings* g_settings = nullptr;

void SendToView(WebKitWebPage* page, const char* name, GVariant* parameters) {
  // A floating message and parameters are consumed by the call.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                       nullptr, nullptr);
}

gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
  const gchar* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  // The browser refuses the quit address for every kind of request; frames
  // never get here (the browser refuses their navigation), so what arrives is
  // an image, a script, a fetch or a redirect to it.
  if (!g_settings->quit_url.empty() && g_settings->quit_url == uri) {
    SendToView(page, kBlockedMessage, g_variant_new(kBlockedType, uri));
    return TRUE;
  }
  if (g_settings->send_key && IsHttpUrl(uri)) {
    // Null only for addresses outside HTTP; a redirect's new request may carry
    // the header of the old address, so it is replaced, never added.
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (headers != nullptr) {
      soup_message_headers_replace(headers, kConfigKeyHashHeader,
                                   ConfigKeyHash(uri, g_settings->config_key).c_str());
    }
  }
  return FALSE;
}

const char* LevelName(WebKitConsoleMessageLevel level) {
  switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
      return "info";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
      return "log";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
      return "warning";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
      return "error";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
      return "debug";
  }
  return "log";
}

// A page that logs in a loop must not flood the browser's log (nor the
// messages between the processes): the budget is spent here.
void OnConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
  const WebKitConsoleMessageLevel level = webkit_console_message_get_level(message);
  if (g_settings->console == ConsoleReport::kNone) return;
  if (g_settings->console == ConsoleReport::kErrors && level != WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR)
    return;
  auto* budget = static_cast<ConsoleBudget*>(g_object_get_data(G_OBJECT(page), kBudgetKey));
  if (budget == nullptr) {
    budget = new ConsoleBudget;
    g_object_set_data_full(G_OBJECT(page), kBudgetKey, budget,
                           [](gpointer data) { delete static_cast<ConsoleBudget*>(data); });
  }
  const gint64 now = g_get_monotonic_time();
  if (budget->sent == 0 || now - budget->minute_start >= kMinuteUs) {
    budget->minute_start = now;
    budget->sent = 0;
  }
  if (budget->sent > kConsoleLinesPerMinute) return;
  if (budget->sent++ == kConsoleLinesPerMinute) {
    SendToView(page, kConsoleSuppressedMessage, nullptr);
    return;
  }
  const gchar* text = webkit_console_message_get_text(message);
  const gchar* source = webkit_console_message_get_source_id(message);
  SendToView(
      page, kConsoleMessage,
      g_variant_new(kConsoleType, LevelName(level), text != nullptr ? text : "",
                    source != nullptr ? source : "", webkit_console_message_get_line(message)));
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), nullptr);
  SendToView(page, kReadyMessage, g_variant_new(kReadyType, g_settings->send_key));
}

// The web process runs GTK too, which would load the toolkit modules that a new
// settings manager of the display offers; pinned at the application's level,
// the setting keeps what the process started with. The extension does not link
// GTK, so the process's own copy is looked up.
void PinToolkitModules() {
  GModule* process = g_module_open(nullptr, G_MODULE_BIND_LAZY);
  if (process == nullptr) return;
  gpointer get_default = nullptr;
  if (g_module_symbol(process, "gtk_settings_get_default", &get_default) &&
      get_default != nullptr) {
    using GetDefault = GObject* (*)();
    GObject* settings = reinterpret_cast<GetDefault>(get_default)();
    if (settings != nullptr &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "gtk-modules") != nullptr) {
      gchar* modules = nullptr;
      g_object_get(settings, "gtk-modules", &modules, nullptr);
      g_object_set(settings, "gtk-modules", modules, nullptr);
      g_free(modules);
    }
  }
  g_module_close(process);
}

}  // namespace
}  // namespace opl::webext

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* constant_user_data) {
  using namespace opl::webext;
  PinToolkitModules();
  auto* user_data = const_cast<GVariant*>(constant_user_data);
  // Without the browser's data the extension stays silent: a browser that
  // needs it then sees no ready message and refuses to run the exam.
  if (user_data == nullptr || !g_variant_is_of_type(user_data, G_VARIANT_TYPE(kInitDataType))) {
    g_warning("orvanta-pallock web extension: no initialisation data from the browser");
    return;
  }
  const gchar* quit_url = nullptr;
  gboolean send_key = FALSE;
  const gchar* config_key = nullptr;
  guchar console = 0;
  g_variant_get(user_data, "(&sb&sy)", &quit_url, &send_key, &config_key, &console);
  g_settings =
      new Settings{quit_url, send_key != FALSE, config_key, static_cast<ConsoleReport>(console)};
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}

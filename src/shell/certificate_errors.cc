/*
 * Turns the engine's report of a failed certificate check into one log line and one translated
 * notice. RefuseUntrustedCertificates connects OnTlsErrors to the view; on each failure that
 * handler takes the host from the address and passes it with the flags to CertificateNoticeText.
 * Both the notice and the log line get their reason from DescribeCertificateProblem, the log
 * untranslated.
 */
#include "shell/certificate_errors.h"

#include "util/error.h"
#include "util/i18n.h"
#include "util/log.h"
#include "util/text.h"

namespace opl {

namespace {

struct Problem {
  GTlsCertificateFlags flag;
  const char* text;
};

// Most telling first: a certificate of another server says more than its age.
constexpr Problem kProblems[] = {
    {G_TLS_CERTIFICATE_BAD_IDENTITY, OPL_N_("the certificate belongs to another server")},
    {G_TLS_CERTIFICATE_UNKNOWN_CA, OPL_N_("the certificate is not signed by a trusted authority")},
    {G_TLS_CERTIFICATE_REVOKED, OPL_N_("the certificate has been revoked")},
    {G_TLS_CERTIFICATE_EXPIRED, OPL_N_("the certificate has expired")},
    {G_TLS_CERTIFICATE_NOT_ACTIVATED, OPL_N_("the certificate is not valid yet")},
    {G_TLS_CERTIFICATE_INSECURE, OPL_N_("the certificate uses an insecure algorithm")},
};

gboolean OnTlsErrors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                     GTlsCertificateFlags errors, gpointer data) {
  const auto& notify = *static_cast<std::function<void(const std::string&)>*>(data);
  std::string host;
  if (GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr)) {
    if (const char* name = g_uri_get_host(uri)) host = name;
    g_uri_unref(uri);
  }
  // An address that does not parse, or has no host, is named whole, so the log and the notice
  // never show a blank.
  if (host.empty()) host = failing_uri;
  LogWarning(LogEvent("certificate-refused").Url(failing_uri), "refused the certificate of %s: %s",
             Printable(host).c_str(), DescribeCertificateProblem(errors));
  notify(CertificateNoticeText(host, errors));
  return TRUE;  // handled: no error page, and nothing to accept it from
}

}  // namespace

// The order of kProblems decides when several flags are set: BAD_IDENTITY with EXPIRED gives
// "belongs to another server". Flags outside the table, or none, get the general text at the end.
const char* DescribeCertificateProblem(GTlsCertificateFlags errors) {
  for (const Problem& problem : kProblems) {
    if ((errors & problem.flag) != 0) return problem.text;
  }
  return OPL_N_("the certificate could not be checked");
}

std::string CertificateNoticeText(const std::string& host, GTlsCertificateFlags errors) {
  return StringFormat(Tr("The exam server %s cannot be reached securely: %s. "
                         "Please tell the exam supervisor."),
                      host.c_str(), Tr(DescribeCertificateProblem(errors)));
}

void RefuseUntrustedCertificates(WebKitWebView* engine_view,
                                 std::function<void(const std::string& text)> notify) {
  g_signal_connect_data(
      engine_view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors),
      new std::function<void(const std::string&)>(std::move(notify)),
      [](gpointer data, GClosure*) {
        // GLib runs this when the handler is disconnected or the view is finalized. Until then
        // notify can be called, so whatever it captured by reference must last as long.
        delete static_cast<std::function<void(const std::string&)>*>(data);
      },
      static_cast<GConnectFlags>(0));
}

}  // namespace opl

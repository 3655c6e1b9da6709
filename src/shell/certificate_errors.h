// Pages whose server presents a certificate the system does not trust. The
// engine refuses the connection; the candidate is told which host and what is
// wrong with its certificate, and is offered no way to go on to the page.
// Institutional authorities come from the system's trust store.
//
// Threads: user-interface thread (the engine's signals arrive there).
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace opl {

// The first problem among the flags, in a candidate's words (not yet translated).
const char* DescribeCertificateProblem(GTlsCertificateFlags errors);

// The notice for the host and the flags, translated.
std::string CertificateNoticeText(const std::string& host, GTlsCertificateFlags errors);

// Connects the view's certificate failures to notify, which gets the notice's
// text; the engine shows no error page of its own with a way past it.
void RefuseUntrustedCertificates(WebKitWebView* engine_view,
                                 std::function<void(const std::string& text)> notify);

}  // namespace opl

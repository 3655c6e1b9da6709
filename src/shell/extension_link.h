// The shell's part in the web process extension: the settings the session hands
// to it, and what becomes of the requests it cancels. User-interface thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "logic/config.h"
#include "logic/processor.h"

namespace opl {

// Before the engine starts (Engine::Load): the quit address and, with
// sendConfigKey, the configuration key go to every web process it launches.
void ConfigureWebExtension(const Config& config);

// Once the Processor exists: the requests the extension cancels go to it.
void ConnectWebExtension(Processor& processor);

// A started resource that the Processor refused (resource-load-started). With
// the extension running it is the quit address, which the extension cancels;
// without it the request goes out all the same.
void ReportRefusedResource(const Processor& processor, WebKitWebView* engine_view,
                           const std::string& url);

// The log event of a refused address: "quit-url" for the quit address (the
// session ends), "blocked-url" for any other.
const char* BlockedEvent(const Processor& processor, const std::string& url);

}  // namespace opl

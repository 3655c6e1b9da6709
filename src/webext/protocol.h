// What the browser and its web process extension say to each other. Both sides
// include this header; the extension is built with the program, so the two
// always agree.
//
// Browser → extension, once per web process (initialisation user data):
//   kInitDataType: (quit address, send the key?, configuration key, which
//     console messages to report: a ConsoleReport)
// Extension → browser, user messages from a page to its view:
//   kReadyMessage (b): the extension runs in this page's process; the flag says
//     whether it signs requests.
//   kBlockedMessage (s): a request for the quit address was cancelled.
//   kConsoleMessage (sssu): a console message of the page: level name, text,
//     where (the script's address), line. At most kConsoleLinesPerMinute a
//     minute per page; the first one over that in a minute is replaced by
//     kConsoleSuppressedMessage (no parameters), and the rest of the minute's
//     are dropped in the web process.
#pragma once

namespace opl::webext {

inline constexpr char kInitDataType[] = "(sbsy)";

enum class ConsoleReport : unsigned char { kNone = 0, kErrors = 1, kAll = 2 };
inline constexpr char kConsoleMessage[] = "opl-console-message";
inline constexpr char kConsoleType[] = "(sssu)";
inline constexpr char kConsoleSuppressedMessage[] = "opl-console-suppressed";
inline constexpr int kConsoleLinesPerMinute = 50;
inline constexpr char kReadyMessage[] = "opl-web-extension-ready";
inline constexpr char kReadyType[] = "(b)";
inline constexpr char kBlockedMessage[] = "opl-blocked-url";
inline constexpr char kBlockedType[] = "(s)";

// The request header that carries the signature.
inline constexpr char kConfigKeyHashHeader[] = "X-Orvanta-Pallock-ConfigKeyHash";

// The library's file name in the extensions folder.
inline constexpr char kLibraryName[] = "orvanta-pallock-web-extension.so";

}  // namespace opl::webext

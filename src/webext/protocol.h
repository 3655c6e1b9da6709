// What the browser and its web process extension say to each other. Both sides
// include this header; the extension is built with the program, so the two
// always agree.
//
// Browser → extension, once per web process (initialisation user data):
//   kInitDataType: (quit address, send the key?, configuration key)
// Extension → browser, user messages from a page to its view:
//   kReadyMessage (b): the extension runs in this page's process; the flag says
//     whether it signs requests.
//   kBlockedMessage (s): a request for the quit address was cancelled.
#pragma once

namespace opl::webext {

inline constexpr char kInitDataType[] = "(sbs)";
inline constexpr char kReadyMessage[] = "opl-web-extension-ready";
inline constexpr char kReadyType[] = "(b)";
inline constexpr char kBlockedMessage[] = "opl-blocked-url";
inline constexpr char kBlockedType[] = "(s)";

// The request header that carries the signature.
inline constexpr char kConfigKeyHashHeader[] = "X-Orvanta-Pallock-ConfigKeyHash";

// The library's file name in the extensions folder.
inline constexpr char kLibraryName[] = "orvanta-pallock-web-extension.so";

}  // namespace opl::webext

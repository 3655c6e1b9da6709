// An Xauthority entry is a 16-bit family, then the address, the display number,
// the authorization's name and its data, each a 16-bit length and its bytes,
// all big-endian. The wildcard family matches the display on any address.
#include "platform/x_security.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xauth.h>
#include <X11/extensions/security.h>
// clang-format on

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace opl {
namespace {

constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
constexpr unsigned kFamilyWild = 65535;

// The length goes out high byte first, so 18 becomes the bytes 0x00 0x12. Only its low 16 bits are
// written while all the data is appended, so a field must stay within 65535 bytes or the entry no
// longer parses.
void AppendCounted(std::string& out, const char* data, size_t length) {
  out += static_cast<char>((length >> 8) & 0xff);
  out += static_cast<char>(length & 0xff);
  out.append(data, length);
}

// Searches from the last colon, so colons in a host address do no harm, and stops at the first
// non-digit, which drops the screen: "host:10.0" gives "10". Without a colon, or without digits
// after it, the result is empty.
std::string DisplayNumber(const std::string& display) {
  const size_t colon = display.rfind(':');
  std::string number;
  if (colon == std::string::npos) return number;
  for (size_t i = colon + 1;
       i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i) {
    number += display[i];
  }
  return number;
}

}  // namespace

Result<std::unique_ptr<XSecurity>> XSecurity::Open(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) {
    return Error(Error::kFailedToOpenApp, "cannot connect to X display " + display);
  }
  int major = 0, minor = 0;
  // Nothing owns the connection until the XSecurity exists, so a failure from here on has to close
  // it by hand.
  if (!XSecurityQueryExtension(connection, &major, &minor)) {
    XCloseDisplay(connection);
    return Error(Error::kFailedToOpenApp,
                 "the X server has no SECURITY extension, so the program would have the "
                 "display's full rights (programDisplay is \"untrusted\")");
  }
  return std::unique_ptr<XSecurity>(new XSecurity(connection, DisplayNumber(display)));
}

XSecurity::XSecurity(Display* display, std::string number)
    : display_(display), number_(std::move(number)) {}

XSecurity::~XSecurity() { XCloseDisplay(display_); }

// The request names just the kind of authorization; the cookie comes back in the server's reply
// and is packed into one Xauthority entry together with the number taken from the display name.
Result<XSecurity::Authorization> XSecurity::Generate() {
  Xauth* request = XSecurityAllocXauth();
  if (request == nullptr) return Error(Error::kFailedToOpenApp, "out of memory");
  request->name = const_cast<char*>(kCookieName);
  request->name_length = static_cast<unsigned short>(std::strlen(kCookieName));
  request->data = nullptr;  // the server chooses the cookie
  request->data_length = 0;
  XSecurityAuthorizationAttributes attributes{};
  attributes.trust_level = XSecurityClientUntrusted;
  attributes.timeout = 0;
  XSecurityAuthorization id = 0;
  // The mask has to name both attributes, since the server ignores a field that is not in it; a
  // timeout of 0 means that the authorization does not expire.
  Xauth* made = XSecurityGenerateAuthorization(
      display_, request, XSecurityTimeout | XSecurityTrustLevel, &attributes, &id);
  // The name points at a constant that Xlib did not allocate, so it is detached before the request
  // is freed.
  request->name = nullptr;
  XSecurityFreeXauth(request);
  if (made == nullptr) {
    return Error(Error::kFailedToOpenApp, "the X server refused an untrusted authorization");
  }
  Authorization authorization;
  authorization.id = id;
  std::string& entry = authorization.xauthority;
  // For display ":0" the entry starts ff ff (family), 00 00 (empty address), 00 01 '0' (number),
  // then the counted name and cookie. The order is fixed by the format.
  entry += static_cast<char>((kFamilyWild >> 8) & 0xff);
  entry += static_cast<char>(kFamilyWild & 0xff);
  AppendCounted(entry, "", 0);
  AppendCounted(entry, number_.data(), number_.size());
  AppendCounted(entry, kCookieName, std::strlen(kCookieName));
  AppendCounted(entry, made->data, made->data_length);
  // The cookie's bytes were copied into the entry above, so the reply can go now and not earlier.
  XSecurityFreeXauth(made);
  return authorization;
}

void XSecurity::Revoke(unsigned long id) {
  XSecurityRevokeAuthorization(display_, id);
  // The revocation may still sit in Xlib's output buffer; waiting for the server means it has been
  // processed when this returns.
  XSync(display_, False);
}

bool AdmitsClientsWithoutAuthorization(const std::string& socket_path) {
  // A path that fills sun_path completely is turned away too, because the zeroed byte after the
  // copied path serves as its terminator.
  if (socket_path.empty() || socket_path.size() >= sizeof(sockaddr_un::sun_path)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
  bool admitted = false;
  // The connection set-up: little-endian, protocol 11.0, no authorization.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // MSG_NOSIGNAL turns a server that hangs up early into a failed send instead of a SIGPIPE that
  // would end the process. A refusal, a failure and a timeout all leave admitted false.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
    pollfd item{fd, POLLIN, 0};
    unsigned char status = 0;
    // The first byte of the answer: 0 refused, 1 admitted, 2 more to say.
    if (poll(&item, 1, 1000) == 1 && recv(fd, &status, 1, 0) == 1) admitted = status == 1;
  }
  close(fd);
  return admitted;
}

}  // namespace opl

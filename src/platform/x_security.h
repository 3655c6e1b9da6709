// Authorizations of our own for the X display, made with the server's SECURITY
// extension: a client that connects with one is untrusted, so it cannot read
// the pictures of, send events to, change, end or grab the input of trusted
// clients (the browser, the window manager), and loses the extensions that
// would let it (XTEST, RECORD, MIT-SHM and others on trusted resources).
//
// Threads: one XSecurity is used from one thread at a time (the launcher uses
// it on the user-interface thread); it holds its own connection to the server.
#pragma once

#include <memory>
#include <string>

#include "util/error.h"

struct _XDisplay;

namespace opl {

class XSecurity {
 public:
  // One untrusted authorization: Xauthority entries that name it for the
  // display (wildcard address, the display's number), and its id for the end.
  struct Authorization {
    std::string xauthority;
    unsigned long id = 0;
  };

  // Connects to display. kFailedToOpenApp when it cannot, or when the server
  // has no SECURITY extension (the detail says so).
  static Result<std::unique_ptr<XSecurity>> Open(const std::string& display);
  ~XSecurity();
  XSecurity(const XSecurity&) = delete;
  XSecurity& operator=(const XSecurity&) = delete;

  // A new untrusted authorization that never times out; it lasts until Revoke.
  Result<Authorization> Generate();
  void Revoke(unsigned long id);

 private:
  XSecurity(_XDisplay* display, std::string number);
  _XDisplay* display_;
  std::string number_;  // the display's number, for the Xauthority entry
};

// Whether the X server at this local socket lets a client in that presents no
// authorization at all (a server started without one, or xhost entries for
// this machine or this user): such a client gets the display's full rights,
// whatever authorization it was handed. false when the socket cannot be
// reached. Speaks only the first words of the protocol; waits at most a second.
bool AdmitsClientsWithoutAuthorization(const std::string& socket_path);

}  // namespace opl

// The Xauthority file is a list of entries: a 16-bit family, then the address,
// the display number, the authorisation name and its data, each a 16-bit
// length and that many bytes, all big-endian.
#include "platform/x_display_access.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace opl {
namespace {

constexpr unsigned kFamilyLocal = 256;
constexpr unsigned kFamilyWild = 65535;

// Bounds-checked cursor that keeps a reference to the bytes, so the string must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool done() const { return pos_ >= bytes_.size(); }
  size_t pos() const { return pos_; }

  bool Short(unsigned& value) {
    // pos_ never passes the size, so this unsigned subtraction cannot wrap.
    if (bytes_.size() - pos_ < 2) return false;
    // Without the unsigned char casts, bytes from 0x80 up could sign-extend; 0x01 0x00 reads as
    // 256.
    value = static_cast<unsigned>(static_cast<unsigned char>(bytes_[pos_])) << 8 |
            static_cast<unsigned char>(bytes_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool Counted(std::string& value) {
    unsigned length = 0;
    // When the data is too short, pos_ already stands past the length, so a caller must stop, not
    // retry.
    if (!Short(length) || bytes_.size() - pos_ < length) return false;
    value = bytes_.substr(pos_, length);
    pos_ += length;
    return true;
  }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::string SelectCookies(const std::string& file, const std::string& number,
                          const std::string& hostname) {
  std::string selected;
  Reader reader(file);
  while (!reader.done()) {
    const size_t start = reader.pos();
    unsigned family = 0;
    std::string address, entry_number, name, data;
    if (!reader.Short(family) || !reader.Counted(address) || !reader.Counted(entry_number) ||
        !reader.Counted(name) || !reader.Counted(data)) {
      break;
    }
    // A wildcard entry matches whatever its address; a local one needs exactly this hostname.
    const bool ours = family == kFamilyWild || (family == kFamilyLocal && address == hostname);
    // An entry without a number applies to every display.
    if (ours && (entry_number.empty() || entry_number == number)) {
      // Copied raw, family and lengths included, so the result is itself in Xauthority format.
      selected += file.substr(start, reader.pos() - start);
    }
  }
  return selected;
}

std::optional<XDisplayAccess> FindXDisplayAccess(const std::string& display,
                                                 const std::string& authority_path,
                                                 const std::string& hostname) {
  // The last colon separates the number, so "::1:0" gives host "::1" and number "0".
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string host = display.substr(0, colon);
  std::string number;
  // Stops at the screen suffix: ":0.1" gives "0", and what follows the dot is not checked.
  for (size_t i = colon + 1; i < display.size() && display[i] != '.'; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(display[i]))) return std::nullopt;
    number += display[i];
  }
  if (number.empty()) return std::nullopt;

  XDisplayAccess access;
  access.display = display;
  // ":1" gives "/tmp/.X11-unix/X1", while "localhost:10" leaves the socket empty.
  if (host.empty() || host == "unix") access.socket = "/tmp/.X11-unix/X" + number;
  std::ifstream in(authority_path, std::ios::binary);
  if (in.is_open()) {
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    access.cookies = SelectCookies(file, number, hostname);
  }
  return access;
}

}  // namespace opl

/*
 * Both directions hand iconv one whole buffer and exchange UTF-16 with it as little-endian bytes,
 * which are packed and unpacked by hand, so the host's byte order doesn't matter. Input on the way
 * to UTF-16 goes in untouched and can fail; units on the way to UTF-8 are repaired first.
 */
#include "util/encoding.h"

#include <iconv.h>

#include <cerrno>

#include "util/log.h"

namespace opl {
namespace {

// One iconv run over the whole input; false on any conversion error.
bool Convert(const char* to, const char* from, const char* input, size_t input_size,
             std::string& output) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Room for either direction: UTF-16 takes at most two bytes per UTF-8 byte, and UTF-8 at most
  // three bytes per two-byte unit. Three ASCII letters get 14 bytes and use 6.
  output.assign(input_size * 2 + 8, '\0');
  char* in = const_cast<char*>(input);
  size_t in_left = input_size;
  size_t written = 0;
  bool ok = true;
  while (in_left > 0) {
    // Recomputed on each pass because the resize below may move the buffer; in and in_left keep
    // the place iconv reached.
    char* out = output.data() + written;
    size_t out_left = output.size() - written;
    const size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    written = output.size() - out_left;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    output.resize(output.size() * 2);
  }
  iconv_close(cd);
  output.resize(ok ? written : 0);
  return ok;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
  if (text.empty()) return {};
  std::string bytes;
  if (!Convert("UTF-16LE", "UTF-8", text.data(), text.size(), bytes)) {
    LogError("UTF-8 to UTF-16 conversion (size) failed");
    return {};
  }
  std::u16string result(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < result.size(); ++i) {
    // Without the unsigned casts a byte of 0x80 or more could sign-extend over the high half. AC
    // 20 gives 0x00AC | 0x2000 = 0x20AC.
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return result;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  const size_t length = text.find(u'\0');
  const size_t count = length == std::u16string::npos ? text.size() : length;
  if (count == 0) return {};

  // Little-endian code units with lone surrogates replaced, which iconv would refuse.
  std::string units;
  units.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    char16_t c = text[i];
    // A valid pair writes its high half here and leaves the low half to the shared pushes below:
    // D83D DE00 becomes 3D D8 00 DE.
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
      units.push_back(static_cast<char>(c & 0xFF));
      units.push_back(static_cast<char>(c >> 8));
      c = text[++i];
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = u'\uFFFD';
    }
    units.push_back(static_cast<char>(c & 0xFF));
    units.push_back(static_cast<char>(c >> 8));
  }
  std::string result;
  if (!Convert("UTF-8", "UTF-16LE", units.data(), units.size(), result)) {
    LogError("UTF-16 to UTF-8 conversion failed");
    return {};
  }
  return result;
}

}  // namespace opl

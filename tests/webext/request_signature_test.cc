// The header value an exam server recomputes: SHA-256 of the address without
// its fragment, then the configuration key.
#include "webext/request_signature.h"

#include <gtest/gtest.h>

namespace opl::webext {
namespace {

// The scheme counts in either case and something must follow the slashes. An https address inside
// a blob address does not make it one, and httpx shows that the whole scheme is compared.
TEST(RequestSignature, OnlyHttpAddressesAreSigned) {
  const struct {
    const char* url;
    bool http;
  } cases[] = {
      {"http://exam.example/", true},  {"https://exam.example/a", true},
      {"HTTPS://exam.example/", true}, {"http://", false},
      {"data:text/plain,x", false},    {"blob:https://exam.example/1", false},
      {"file:///etc/passwd", false},   {"httpx://exam.example/", false},
      {"about:blank", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
}

// The cut is at the first #, so a#b#c keeps only a. An escaped %23 belongs to the query and stays.
TEST(RequestSignature, TheFragmentIsLeftOutAndNothingElse) {
  const struct {
    const char* url;
    const char* signed_part;
  } cases[] = {
      {"https://exam.example/a?b=1#c", "https://exam.example/a?b=1"},
      {"https://exam.example/a#", "https://exam.example/a"},
      {"https://exam.example/a#b#c", "https://exam.example/a"},
      {"https://exam.example/a?x=%23", "https://exam.example/a?x=%23"},
      {"https://exam.example/", "https://exam.example/"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutFragment(c.url), c.signed_part) << c.url;
}

TEST(RequestSignature, TheValueIsTheHashOfAddressAndKey) {
  // The key goes in as its 64 characters, right behind the address with no separator.
  const std::string key(64, 'k');
  // printf '%s' 'https://exam.example/a?b=1kkkk…k' | sha256sum
  const char* expected = "4f88ab081ac8010e105265e96a2c772b426b248026a67f0cea881e627bb29a1b";
  EXPECT_EQ(ConfigKeyHash("https://exam.example/a?b=1", key), expected);
  // The fragment is dropped before hashing, so this address gives the same value, while one
  // changed query character below must not.
  EXPECT_EQ(ConfigKeyHash("https://exam.example/a?b=1#results", key), expected);
  EXPECT_NE(ConfigKeyHash("https://exam.example/a?b=2", key), expected);
}

}  // namespace
}  // namespace opl::webext

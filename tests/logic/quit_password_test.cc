// The quit password: only a hash is configured, its SHA-256 (compared exactly) or
// a crypt(3) string.
#include "logic/quit_password.h"

#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace opl {
namespace {

// SHA-256 of "pässwörd" (UTF-8), of "exam-over" and of the empty text.
constexpr char kUmlautHash[] = "46970bef70aced8123f0d5d094717e2a5cd412041e03b26376049fe65b2834a4";
// SHA-256 is written as 64 lowercase hex digits; the faulty spellings further down are derived
// from this string.
constexpr char kExamOverHash[] = "4d382d8fd6dc81f9b5f9ae9857d7caa2e01d6a2e5992c3f65cad4eceaae11acf";
// This hash admits the empty password. An empty setting is something else: it admits no password
// at all.
constexpr char kEmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(ProcessorTest, TheRightPasswordAndNothingElse) {
  config_.quitPasswordHash = kExamOverHash;
  Start();
  EXPECT_TRUE(processor_->CheckQuitPassword("exam-over"));
  // The variants differ by case, a space at either end, a missing letter or a line feed, so any
  // trimming or case folding before hashing would let one through.
  for (const char* wrong :
       {"", "Exam-over", "exam-over ", " exam-over", "exam-ove", "exam-over\n"}) {
    EXPECT_FALSE(processor_->CheckQuitPassword(wrong)) << "'" << wrong << "'";
  }
  // The explicit length 10 keeps the NUL after the nine letters; built from a plain char pointer,
  // the string would end before it and equal the right password.
  EXPECT_FALSE(processor_->CheckQuitPassword(std::string("exam-over\0", 10))) << "no terminator";
}

TEST_F(ProcessorTest, PasswordsAreHashedAsTheirUtf8Bytes) {
  config_.quitPasswordHash = kUmlautHash;
  Start();
  // Escapes fix the bytes whatever the encoding of the source file. A hex escape runs on through
  // following hex digits; here the letters s and r end it.
  EXPECT_TRUE(processor_->CheckQuitPassword("p\xC3\xA4ssw\xC3\xB6rd"));
  // The same letters decomposed (a + combining diaeresis) are other bytes.
  EXPECT_FALSE(processor_->CheckQuitPassword("pa\xCC\x88ssw\xC3\xB6rd"));
}

TEST_F(ProcessorTest, TheEmptyPasswordCanBeConfigured) {
  config_.quitPasswordHash = kEmptyHash;
  Start();
  EXPECT_TRUE(processor_->CheckQuitPassword(""));
  EXPECT_FALSE(processor_->CheckQuitPassword(" "));
}

TEST_F(ProcessorTest, TheHashMustBeWrittenExactly) {
  const std::string hash = kExamOverHash;
  std::string upper = hash;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& configured :
       {upper, " " + hash, hash + " ", hash + "\n", hash.substr(0, 63), std::string()}) {
    config_.quitPasswordHash = configured;
    Start();
    EXPECT_FALSE(processor_->CheckQuitPassword("exam-over")) << "'" << configured << "'";
    // A setting that cannot match must not fall back to accepting an empty password either.
    EXPECT_FALSE(processor_->CheckQuitPassword("")) << "'" << configured << "'";
    // Drops this round's processor so that the next Start() begins with the next hash.
    processor_.reset();
  }
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

// Hashes of "exam-over" made by other tools: openssl passwd -6 / -5 and a
// yescrypt hash as --hash-password prints it.
constexpr char kSha512Crypt[] =
    "$6$saltsalt$xqFZknKeIWSHSwnemldtidlKNfPkKdJML./4gVaP0KJjH.Y.z646u5I/"
    "O0.8bNUnHBODC1EkKWN8FMjDtuMsl1";
constexpr char kSha256Crypt[] = "$5$saltsalt$1j.Sfm9DmC.hPTg5q8R8SsotSk0YmoB7AsmVrlNn7/7";
constexpr char kYescrypt[] =
    "$y$j9T$OCHCFEDOqv1wj2PD8wA5K/$x3y4u22bhLcokD/odU6myIRhFNdAj4UmqnaejT8dJL0";

TEST_F(ProcessorTest, CryptHashesAreVerifiedWithLibcrypt) {
  for (const char* hash : {kSha512Crypt, kSha256Crypt, kYescrypt}) {
    config_.quitPasswordHash = hash;
    Start();
    EXPECT_TRUE(processor_->CheckQuitPassword("exam-over")) << hash;
    // The last entry is 9 letters, a NUL and 4 more letters. crypt(3) takes a C string and would
    // stop at the NUL, so without a check of its own the caller would accept it.
    for (const std::string& wrong :
         {std::string(""), std::string("exam-over "), std::string("Exam-over"),
          std::string("exam-over\0tail", 14)}) {
      EXPECT_FALSE(processor_->CheckQuitPassword(wrong)) << hash << " '" << wrong << "'";
    }
    processor_.reset();
  }
}

TEST(QuitPasswordHash, FormsThatAreAccepted) {
  EXPECT_TRUE(IsSha256Hash(kExamOverHash));
  for (const char* hash : {kSha512Crypt, kSha256Crypt, kYescrypt})
    EXPECT_TRUE(IsCryptHash(hash)) << hash;
  // Legacy schemes, damaged strings and SHA-256 written otherwise are neither.
  for (const char* other :
       {"$1$saltsalt$2vnaRpHa6Jxjz5n83ok8Z0", "abJnggxhB/yWI", "$6$", "$y$j9T$",
        "4D382D8FD6DC81F9B5F9AE9857D7CAA2E01D6A2E5992C3F65CAD4ECEAAE11ACF", ""}) {
    EXPECT_FALSE(IsCryptHash(other)) << other;
    // Verification must refuse these forms by itself, not rely on the caller having asked
    // IsCryptHash first.
    EXPECT_FALSE(VerifyQuitPassword(other, "exam-over")) << other;
  }
  EXPECT_FALSE(IsSha256Hash("4D382D8FD6DC81F9B5F9AE9857D7CAA2E01D6A2E5992C3F65CAD4ECEAAE11ACF"));
}

TEST(QuitPasswordHash, MadeHashesAreYescryptWithAFreshSaltAndVerify) {
  const Result<std::string> first = MakeQuitPasswordHash("exam over");
  const Result<std::string> second = MakeQuitPasswordHash("exam over");
  // Both results are dereferenced below, so the test has to stop here on failure.
  ASSERT_TRUE(first.ok() && second.ok());
  // rfind with position 0 can match at the very start only, which makes it a prefix test.
  EXPECT_EQ(first->rfind("$y$", 0), 0u) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(IsCryptHash(*first));
  EXPECT_TRUE(VerifyQuitPassword(*first, "exam over"));
  EXPECT_FALSE(VerifyQuitPassword(*first, "exam-over"));
  // An embedded NUL is refused with an error instead of hashing just the part before it.
  EXPECT_EQ(MakeQuitPasswordHash(std::string("a\0b", 3)).code(), Error::kFailedToHashPassword);
}

}  // namespace
}  // namespace opl

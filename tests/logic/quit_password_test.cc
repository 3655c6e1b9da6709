// The quit password: only its SHA-256 is configured; the check is exact.
#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace opl {
namespace {

// SHA-256 of "pässwörd" (UTF-8), of "exam-over" and of the empty text.
constexpr char kUmlautHash[] = "46970bef70aced8123f0d5d094717e2a5cd412041e03b26376049fe65b2834a4";
constexpr char kExamOverHash[] = "4d382d8fd6dc81f9b5f9ae9857d7caa2e01d6a2e5992c3f65cad4eceaae11acf";
constexpr char kEmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(ProcessorTest, TheRightPasswordAndNothingElse) {
  config_.quitPasswordHash = kExamOverHash;
  Start();
  EXPECT_TRUE(processor_->CheckQuitPassword("exam-over"));
  for (const char* wrong :
       {"", "Exam-over", "exam-over ", " exam-over", "exam-ove", "exam-over\n"}) {
    EXPECT_FALSE(processor_->CheckQuitPassword(wrong)) << "'" << wrong << "'";
  }
  EXPECT_FALSE(processor_->CheckQuitPassword(std::string("exam-over\0", 10))) << "no terminator";
}

TEST_F(ProcessorTest, PasswordsAreHashedAsTheirUtf8Bytes) {
  config_.quitPasswordHash = kUmlautHash;
  Start();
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
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& configured :
       {upper, " " + hash, hash + " ", hash + "\n", hash.substr(0, 63), std::string()}) {
    config_.quitPasswordHash = configured;
    Start();
    EXPECT_FALSE(processor_->CheckQuitPassword("exam-over")) << "'" << configured << "'";
    EXPECT_FALSE(processor_->CheckQuitPassword("")) << "'" << configured << "'";
    adapter_.Destroy(processor_);
  }
}

}  // namespace
}  // namespace opl

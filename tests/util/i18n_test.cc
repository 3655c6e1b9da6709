#include "util/i18n.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace opl {
namespace {

TEST(I18nTest, LanguageOfLocaleDropsTheCodesetAndKeepsTheModifier) {
  struct Case {
    const char* locale;
    const char* language;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "de_DE"},
      {"fr", "fr"},
      {"es_ES.utf8", "es_ES"},
      {"sr_RS.UTF-8@latin", "sr_RS@latin"},
      {"he_IL", "he_IL"},
      {"", ""},
      {"C", ""},
      {"POSIX", ""},
      {"de;rm -rf /", ""},
      {"../../etc", ""},
      {".UTF-8", ""},
      {"de DE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
}

TEST(I18nTest, RightToLeftLanguages) {
  for (const char* language : {"he", "he_IL", "ar", "ar_EG", "fa", "ur_PK", "yi"}) {
    EXPECT_TRUE(IsRightToLeft(language)) << language;
  }
  for (const char* language : {"", "de", "en_US", "fr", "hu", "es@valencia", "arn"}) {
    EXPECT_FALSE(IsRightToLeft(language)) << language;
  }
}

class CatalogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/opl-catalogs-XXXXXX";
    root_ = mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void AddCatalog(const std::string& folder) {
    const std::filesystem::path path = root_ / folder / "de" / "LC_MESSAGES";
    std::filesystem::create_directories(path);
    std::ofstream(path / "orvanta-pallock.mo") << "catalog";
  }
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }

  std::filesystem::path root_;
};

TEST_F(CatalogFolderTest, BesideTheBuildTreeOrInTheInstallationPrefix) {
  // Nothing anywhere: the system's default folder stays.
  EXPECT_EQ(FindCatalogFolder(At("usr/bin/orvanta-pallock")), "");

  // Installed: /usr/bin/orvanta-pallock and /usr/libexec/orvanta-pallock/notice
  // both find /usr/share/locale.
  AddCatalog("usr/share/locale");
  EXPECT_EQ(FindCatalogFolder(At("usr/bin/orvanta-pallock")), At("usr/share/locale"));
  EXPECT_EQ(FindCatalogFolder(At("usr/libexec/orvanta-pallock/orvanta-pallock-notice")),
            At("usr/share/locale"));

  // The build tree: build/locale for build/orvanta-pallock and build/tests/harness.
  AddCatalog("build/locale");
  EXPECT_EQ(FindCatalogFolder(At("build/orvanta-pallock")), At("build/locale"));
  EXPECT_EQ(FindCatalogFolder(At("build/tests/toolbar_harness")), At("build/locale"));

  // A folder named locale without our catalog is not taken.
  std::filesystem::create_directories(root_ / "usr" / "bin" / "locale" / "fr" / "LC_MESSAGES");
  EXPECT_EQ(FindCatalogFolder(At("usr/bin/orvanta-pallock")), At("usr/share/locale"));
}

}  // namespace
}  // namespace opl

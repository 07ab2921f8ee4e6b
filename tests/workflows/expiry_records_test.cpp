// SPDX-License-Identifier: Apache-2.0
// The certificate records of the expiry reminder: every PKCS#12 file the tool saves leaves the
// account's record (what `openssl` reads from the file is the witness), a failed save leaves the
// old one, and the records file refuses what it cannot read instead of guessing.
#include "workflows/expiry_records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "test_ca.h"
#include "testing/scripted_platform.h"
#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

const std::string kHome = "/home/customer";
const std::string kRecords = kHome + "/.local/state/orv-certtool/certificates";
const std::string kPath = kHome + "/A123456789_ORV.pfx";
const std::string kPassword = "pfx password 1";

// The end of validity of the certificate in |pfx| as `openssl x509 -enddate` reads it, written
// the way the library writes times ("YYYYMMDDHHMMSS+0000").
std::string OpensslNotAfter(const std::string& pfx) {
  test_support::TempDir dir;
  const std::string file = dir.File("file.pfx");
  test_support::WriteFile(file, pfx);
  const auto shown = test_support::RunCommand(
      "PW=" + test_support::ShellQuote(kPassword) + " openssl pkcs12 -legacy -in " +
      test_support::ShellQuote(file) +
      " -passin env:PW -nokeys -clcerts | openssl x509 -noout -enddate -dateopt iso_8601");
  // "notAfter=2027-01-14 23:30:00Z"
  const std::string date = shown.out.substr(shown.out.find('=') + 1, 19);
  std::string digits;
  for (const char c : date) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits + "+0000";
}

class ExpiryRecordsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    first_ = std::make_unique<SuitePfx>(kPassword, "0A1B2C");
    second_ = std::make_unique<SuitePfx>(kPassword, "7D8E9F");
  }
  static void TearDownTestSuite() {
    first_.reset();
    second_.reset();
  }
  ExpiryRecordsTest() { platform.setEnvironment("HOME", kHome); }

  LoadedRecords records() const { return LoadExpiryRecords(platform); }

  static inline std::unique_ptr<SuitePfx> first_;
  static inline std::unique_ptr<SuitePfx> second_;
  app::testing::ScriptedPlatform platform;
};

TEST_F(ExpiryRecordsTest, ASavedFileLeavesItsAccountSerialEndAndStampButNoSecret) {
  ASSERT_EQ(SavePfxFile(platform, kPath, ToBytes(first_->pfx), kPassword).code, TQ_OK);

  const LoadedRecords loaded = records();
  ASSERT_EQ(loaded.error, "");
  ASSERT_EQ(loaded.records.size(), 1u);
  const ExpiryRecord& record = loaded.records[0];
  EXPECT_EQ(record.account, "A123456789");
  EXPECT_EQ(record.path, kPath);
  EXPECT_EQ(record.serial, first_->ca.PfxCertificateSerial(first_->pfx, kPassword));
  EXPECT_EQ(record.not_after, OpensslNotAfter(first_->pfx));
  EXPECT_EQ(record.stamp, platform.fileStamp(kPath));
  EXPECT_EQ(platform.files()[kRecords].find(kPassword), std::string::npos);
}

TEST_F(ExpiryRecordsTest, ALaterSaveReplacesTheAccountsRecordAndAFailedOneLeavesIt) {
  // No file, no stamp: nothing to remember.
  EXPECT_EQ(
      RememberCertificate(platform, "B223456789", kHome + "/B.pfx", "01", "20300101000000+0000")
          .error,
      ENOENT);
  platform.files()[kHome + "/B.pfx"] = "B's file";
  ASSERT_EQ(
      RememberCertificate(platform, "B223456789", kHome + "/B.pfx", "01", "20300101000000+0000")
          .error,
      0);
  ASSERT_EQ(SavePfxFile(platform, kPath, ToBytes(first_->pfx), kPassword).code, TQ_OK);
  ASSERT_EQ(SavePfxFile(platform, kPath, ToBytes(second_->pfx), kPassword).code, TQ_OK);
  const LoadedRecords renewed = records();
  ASSERT_EQ(renewed.records.size(), 2u);
  EXPECT_EQ(renewed.records[0].account, "B223456789");
  EXPECT_EQ(renewed.records[1].serial, "7D8E9F");
  const std::string before = platform.files()[kRecords];

  // A write that fails, and one whose file does not read back, leave the record of the file
  // that is still there.
  platform.failWritesTo(kPath, ENOSPC);
  EXPECT_NE(SavePfxFile(platform, kPath, ToBytes(first_->pfx), kPassword).code, TQ_OK);
  EXPECT_EQ(platform.files()[kRecords], before);
  const std::string elsewhere = kHome + "/elsewhere_ORV.pfx";
  platform.truncateWritesTo(elsewhere, 100);
  EXPECT_NE(SavePfxFile(platform, elsewhere, ToBytes(first_->pfx), kPassword).code, TQ_OK);
  EXPECT_EQ(platform.files()[kRecords], before);
}

TEST_F(ExpiryRecordsTest, StateFolderFollowsXdgStateHomeWhenItIsAbsolute) {
  EXPECT_EQ(ExpiryStateFolder(platform), kHome + "/.local/state/orv-certtool");
  platform.setEnvironment("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(ExpiryStateFolder(platform), kHome + "/.local/state/orv-certtool");
  platform.setEnvironment("XDG_STATE_HOME", "/var/state");
  EXPECT_EQ(ExpiryStateFolder(platform), "/var/state/orv-certtool");
  platform.unsetEnvironment("XDG_STATE_HOME");
  platform.unsetEnvironment("HOME");
  EXPECT_EQ(ExpiryStateFolder(platform), std::nullopt);
}

TEST(ExpiryRecordsFormat, PathsWithSeparatorsComeBackAndDamagedFilesAreRefused) {
  const std::vector<ExpiryRecord> records{
      {"A123456789", "/home/a\tb\\c\nd.pfx", "0A", "20300101000000+0800", {123, 4567}}};
  std::string error;
  EXPECT_EQ(ParseExpiryRecords(FormatExpiryRecords(records), error), records) << error;

  const std::string header = "orv-certtool certificates 1\n";
  const std::string good = "A1\t0A\t20300101000000+0000\t1\t2\t/p.pfx\n";
  const struct {
    const char* what;
    std::string text;
  } damaged[] = {
      {"empty", ""},
      {"another header", "orv-certtool certificates 2\n" + good},
      {"cut short", header + good.substr(0, good.size() - 1)},
      {"a field short", header + "A1\t0A\t20300101000000+0000\t1\t/p.pfx\n"},
      {"not a number", header + "A1\t0A\t20300101000000+0000\tx\t2\t/p.pfx\n"},
      {"not a time", header + "A1\t0A\t20301301000000+0000\t1\t2\t/p.pfx\n"},
      {"bad escape", header + "A1\t0A\t20300101000000+0000\t1\t2\t/p\\x.pfx\n"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    EXPECT_EQ(ParseExpiryRecords(d.text, error), std::nullopt);
    EXPECT_NE(error, "");
  }
}

}  // namespace
}  // namespace orv::workflows

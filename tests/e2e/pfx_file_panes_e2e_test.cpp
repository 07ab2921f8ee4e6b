// SPDX-License-Identifier: Apache-2.0
// The panes that work on a PFX file the customer already holds, end to end against orv-rasim:
// the check shows the file next to the service's state, the upload hands the file to the
// service, which verifies the signature and stores it, and the password change rewrites the
// file in place. The `openssl` command and the service's own database are the witnesses; real
// write failures show that a change that cannot be written leaves the old file as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "workflows/download_prompt.h"

namespace orv::e2e {
namespace {

using test_support::ReadFile;

constexpr char kAccount[] = "C123456789";
// Expired: its file is of the right kind but not the logged-in account's.
constexpr char kOtherAccount[] = "D123456789";
// Not ASCII, and with the characters a form or a shell would treat specially.
constexpr char kNewPassword[] = "新密碼 e2e&+%'1";

constexpr char kChanged[] = "變更密碼成功";
constexpr char kChangeFailed[] = "變更密碼失敗";
constexpr char kUploaded[] = "0\t憑證上傳成功";
constexpr char kNotThisAccount[] = "4004\t憑證上傳失敗：憑證不屬於此帳號";

// Well under a PKCS#12 file with a 2048-bit key (over 2 KB), so the new file cannot be written.
constexpr rlim_t kFileSizeLimit = 1024;

// What openssl reads from the certificate and the key inside a PKCS#12 file; all empty when the
// password does not open it.
struct PfxContent {
  std::string certificate_der;
  std::string public_key;  // the public half of the private key, as PEM
  std::string serial;
  std::string not_before;  // "YYYY-MM-DD HH:MM:SSZ"
  std::string not_after;
};

std::string AfterEquals(const std::string& line) {
  const std::size_t equals = line.find('=');
  return equals == std::string::npos ? "" : line.substr(equals + 1);
}

PfxContent ReadPfx(const std::string& path, const std::string& password) {
  const auto [certificate, key] = OpenPfx(path, password);
  if (certificate.exit_code != 0 || key.exit_code != 0) {
    return {};
  }
  PfxContent content;
  content.certificate_der = Openssl({"x509", "-outform", "DER"}, certificate.out).out;
  content.public_key = Openssl({"pkey", "-pubout"}, key.out).out;
  const std::string fields =
      Openssl({"x509", "-noout", "-serial", "-startdate", "-enddate", "-dateopt", "iso_8601"},
              certificate.out)
          .out;
  std::istringstream lines(fields);
  std::getline(lines, content.serial);
  std::getline(lines, content.not_before);
  std::getline(lines, content.not_after);
  content.serial = AfterEquals(content.serial);
  content.not_before = AfterEquals(content.not_before);
  content.not_after = AfterEquals(content.not_after);
  return content;
}

// Utc8 turns openssl's "YYYY-MM-DD HH:MM:SSZ" into the same instant as a Taiwan wall-clock time,
// "YYYY-MM-DD HH:MM:SS", through the C library's calendar arithmetic.
std::string Utc8(const std::string& iso_utc) {
  std::tm parts{};
  if (::strptime(iso_utc.c_str(), "%Y-%m-%d %H:%M:%SZ", &parts) == nullptr) {
    return "unreadable time " + iso_utc;
  }
  const std::time_t shifted = ::timegm(&parts) + 8 * 60 * 60;
  std::tm taiwan{};
  ::gmtime_r(&shifted, &taiwan);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &taiwan);
  return text;
}

// SigningTime writes |now| as the upload signs it, "MM/DD HH:MM:SS YYYY", with strftime.
std::string SigningTime(std::chrono::local_seconds now) {
  const std::time_t seconds = now.time_since_epoch().count();
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d %H:%M:%S %Y", &parts);
  return text;
}

// One upload as the service stored it.
struct StoredUpload {
  std::string account;
  std::string serial;
  std::string signed_time;
  std::string pfx;
};

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

std::string Column(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return bytes == nullptr
             ? ""
             : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// StoredUploads reads the uploads from the service's database, oldest first, while it runs.
std::vector<StoredUpload> StoredUploads(const std::filesystem::path& database) {
  sqlite3* opened = nullptr;
  const int open = sqlite3_open_v2(database.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, SqliteCloser> db(opened);
  EXPECT_EQ(open, SQLITE_OK) << sqlite3_errmsg(opened);
  sqlite3_stmt* prepared = nullptr;
  const int prepare = sqlite3_prepare_v2(
      opened, "SELECT account, serial, signed_time, pfx FROM uploads ORDER BY id", -1, &prepared,
      nullptr);
  const std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
  EXPECT_EQ(prepare, SQLITE_OK) << sqlite3_errmsg(opened);
  std::vector<StoredUpload> uploads;
  while (prepare == SQLITE_OK && sqlite3_step(prepared) == SQLITE_ROW) {
    uploads.push_back(
        {Column(prepared, 0), Column(prepared, 1), Column(prepared, 2), Column(prepared, 3)});
  }
  return uploads;
}

class PfxFilePaneE2eTest : public ToolE2eTest {
 protected:
  // copyDemoPfx puts an account's demo file into the customer's folder, readable by others, as a
  // file copied around would be.
  std::string copyDemoPfx(const std::string& account) const {
    const std::string copy = folder_.File(account + "_ORV.pfx");
    std::filesystem::copy_file(demoPfx(account), copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0644));
    return copy;
  }

  workflows::CheckCertViewController& check() { return tool_->workflows.checkCert; }
  workflows::CertUploadViewController& upload() { return tool_->workflows.certUpload; }
  workflows::ChangePassWord& change() { return tool_->workflows.changePassWord; }

  // uploadFile types the password, chooses |path| in the file chooser and waits for the answer,
  // which must be |shown|.
  void uploadFile(const std::string& path, const std::string& password, const std::string& shown) {
    upload().PFXpw.setText(password);
    platform.expectPanel({.answer = {.confirmed = true, .paths = {path}}});
    platform.expectAlert(shown);
    upload().uploadButton.press();
    platform.runUiQueue();
    EXPECT_EQ(upload().PFXpw.text(), "");
  }

  // typeChange fills the password change pane: |path| by the file chooser, the passwords typed.
  void typeChange(const std::string& path, const std::string& old_password,
                  const std::string& new_password) {
    platform.expectPanel({.answer = {.confirmed = true, .paths = {path}}});
    change().browseButton.press();
    change().oldPass.setText(old_password);
    change().newPass.setText(new_password);
    change().confirmPass.setText(new_password);
    // The customer goes on with a password outside ASCII when told what it means.
    if (std::any_of(new_password.begin(), new_password.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      platform.expectBox({.message = workflows::kPasswordOutsideAsciiMessage.source,
                          .answer = app::kSecondButton});
    }
  }

  std::vector<std::string> changeFields() {
    return {change().pfx_path.text(), change().oldPass.text(), change().newPass.text(),
            change().confirmPass.text()};
  }

  std::vector<StoredUpload> storedUploads() const {
    return StoredUploads(rasim_->data_dir() / "rasim.db");
  }
};

TEST_F(PfxFilePaneE2eTest, CheckShowsTheFilesSerialAndTaiwanTimesWithTheServiceState) {
  const std::string pfx = copyDemoPfx(kAccount);
  const PfxContent expected = ReadPfx(pfx, kDemoPassword);
  ASSERT_FALSE(expected.serial.empty());
  logIn(kAccount);

  ExpectCheckBox(platform, pfx, kDemoPassword);
  tool_->main.showCheckCert();
  platform.runUiQueue();
  EXPECT_EQ(check().tablevalues2(),
            (std::vector<std::string>{kAccount, expected.serial, Utc8(expected.not_before),
                                      Utc8(expected.not_after), kValidText}));
  // A file the customer got elsewhere is reminded of once it was checked.
  expectRecorded(kAccount, pfx, expected.serial);

  // Shown again, the pane asks again; a wrong password empties the table and says so.
  ExpectCheckBox(platform, pfx, "not the password");
  platform.expectAlert("憑證密碼錯誤");
  tool_->main.showCheckCert();
  platform.runUiQueue();
  EXPECT_EQ(check().tablevalues2(), std::vector<std::string>(5, ""));
}

TEST_F(PfxFilePaneE2eTest, UploadIsStoredOnlyForAFileOfTheLoggedInAccount) {
  const std::string own = copyDemoPfx(kAccount);
  const std::string other = copyDemoPfx(kOtherAccount);
  logIn(kAccount);
  tool_->main.showCertUpload();
  ASSERT_FALSE(tool_->main.upload_view.hidden());

  uploadFile(other, kDemoPassword, kNotThisAccount);
  EXPECT_TRUE(storedUploads().empty());

  uploadFile(own, kDemoPassword, kUploaded);
  const std::vector<StoredUpload> stored = storedUploads();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].account, kAccount);
  EXPECT_EQ(stored[0].serial, ReadPfx(own, kDemoPassword).serial);
  EXPECT_EQ(stored[0].signed_time, SigningTime(platform.localNow()));
  EXPECT_TRUE(stored[0].pfx == ReadFile(own)) << "the stored file is not the file as read";
}

TEST_F(PfxFilePaneE2eTest, PasswordChangeKeepsKeyAndCertificateUnderTheNewPasswordOnly) {
  const std::string pfx = copyDemoPfx(kAccount);
  const PfxContent before = ReadPfx(pfx, kDemoPassword);
  ASSERT_FALSE(before.certificate_der.empty());
  ASSERT_FALSE(before.public_key.empty());
  logIn(kAccount);
  tool_->main.showChangePassWord();

  typeChange(pfx, kDemoPassword, kNewPassword);
  platform.expectAlert(kChanged);
  change().yesButton.press();
  platform.runUiQueue();

  EXPECT_EQ(changeFields(), std::vector<std::string>(4, ""));
  EXPECT_TRUE(ReadPfx(pfx, kDemoPassword).certificate_der.empty()) << "the old password opens it";
  const PfxContent after = ReadPfx(pfx, kNewPassword);
  EXPECT_TRUE(after.certificate_der == before.certificate_der) << "the certificate changed";
  EXPECT_EQ(after.public_key, before.public_key);
  EXPECT_EQ(FileMode(pfx), "0600");
  EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"C123456789_ORV.pfx"});
  expectRecorded(kAccount, pfx, before.serial);

  // The rewritten file still proves itself to the service.
  tool_->main.showCertUpload();
  uploadFile(pfx, kNewPassword, kUploaded);
}

// A change whose new file cannot be written must leave the old file whole and say it failed.
class FailedPasswordChangeE2eTest : public PfxFilePaneE2eTest {
 protected:
  void SetUp() override {
    PfxFilePaneE2eTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    pfx_ = copyDemoPfx(kAccount);
    old_bytes_ = ReadFile(pfx_);
    logIn(kAccount);
    tool_->main.showChangePassWord();
    typeChange(pfx_, kDemoPassword, kNewPassword);
  }

  void pressExpectingFailure() {
    platform.expectAlert(kChangeFailed);
    change().yesButton.press();
  }

  // expectOldFileKept runs once the failed change has been pressed.
  void expectOldFileKept() {
    platform.runUiQueue();
    EXPECT_TRUE(ReadFile(pfx_) == old_bytes_) << "the old file changed";
    EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"C123456789_ORV.pfx"});
    EXPECT_EQ(changeFields(), std::vector<std::string>(4, ""));
  }

  std::string pfx_;
  std::string old_bytes_;
};

TEST_F(FailedPasswordChangeE2eTest, FileSizeLimitLeavesTheOldFile) {
  {
    const FileSizeLimit limit(kFileSizeLimit);
    ASSERT_TRUE(limit.ok());
    pressExpectingFailure();
  }
  expectOldFileKept();
}

TEST_F(FailedPasswordChangeE2eTest, ReadOnlyFolderLeavesTheOldFile) {
  {
    const ReadOnlyFolder read_only(folder_.path().string());
    if (!read_only.ok()) {
      GTEST_SKIP() << "cannot make a read-only folder here: " << read_only.error();
    }
    pressExpectingFailure();
  }
  expectOldFileKept();
}

}  // namespace
}  // namespace orv::e2e

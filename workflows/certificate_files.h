// SPDX-License-Identifier: Apache-2.0
// The files a certificate application leaves on the customer's machine: the private-key file in
// the home folder, kept until the certificate file is safely written, and the PKCS#12 file
// ending in "_ORV.pfx".
#ifndef ORV_WORKFLOWS_CERTIFICATE_FILES_H
#define ORV_WORKFLOWS_CERTIFICATE_FILES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TQCryptoLib.h"
#include "app/platform.h"
#include "app/translation.h"

namespace orv::workflows {

// Shown instead of writing a key file to "/" when the home folder is unknown.
inline constexpr app::TextId kNoHomeFolderMessage = app::MarkText(
    "CertificateFiles",
    "無法取得使用者家目錄（環境變數 HOME 未設定），無法存放憑證私鑰檔，請設定後再試。");

// The longest PFX password the tool can open its own files with again: the PKCS#12 import cuts
// passwords at this many bytes, the export only at 1024.
inline constexpr std::size_t kMaxPfxPasswordBytes = 128;
// Shown for a new PFX password longer than that.
inline constexpr app::TextId kPasswordTooLongMessage =
    app::MarkText("CertificateFiles", "憑證密碼過長（最多128個位元組），請重新指定憑證密碼");

// PrivateKeyPath returns "HOME/ACCOUNT.privatekey", the first place for the account's key, or
// nothing when HOME is unset or empty.
std::optional<std::string> PrivateKeyPath(const app::Platform& platform,
                                          const std::string& account);

// KeptKeyFiles returns the account's key files that exist now, in the order of their places:
// "HOME/ACCOUNT.privatekey", then "HOME/ACCOUNT.2.privatekey", "HOME/ACCOUNT.3.privatekey" and so
// on, with no last number: each waits for the certificate of one application whose outcome was
// not known.
std::vector<std::string> KeptKeyFiles(const app::Platform& platform, const std::string& account);

// StoredKey is where StoreNewKey put a key, or why it could not.
struct StoredKey {
  int error = 0;     // 0, or an error number (errno style)
  std::string path;  // the key file, when error is 0
};

// StoreNewKey writes |key| to the account's first free key place. It never replaces a key file:
// a key kept for an earlier application stays until its certificate is in a PKCS#12 file.
StoredKey StoreNewKey(app::Platform& platform, const std::string& account, const std::string& key);

// CheckWritableBeside creates and removes a file next to |path|, so that a folder the tool cannot
// write is found before the service is asked for anything. Returns 0 or the error number.
int CheckWritableBeside(app::Platform& platform, const std::string& path);

// PfxPath returns the certificate file for the export base path: the base followed by
// "_ORV.pfx".
std::string PfxPath(const std::string& export_base);

// RenewalExportBase returns the export base of a renewal: |checked_path| up to its first
// "_ORV.pfx", or the whole path when it holds none, so a file named that way is replaced by its
// renewal.
std::string RenewalExportBase(const std::string& checked_path);

// SavedPfx is the outcome of SavePfxFile.
struct SavedPfx {
  // 0 when the file on disk opens with the password; the library's code when the bytes or the
  // written file do not open; the platform's error number when the write failed.
  int code = 0;
  // The new bytes took the place of the file, even if reading them back then failed: the old
  // content is gone.
  bool written = false;
  // What the customer is to be told about the expiry records (RecordsNotice), or empty.
  std::string records_notice = {};
};

// SavePfxFile writes the PKCS#12 bytes |pfx| to |path| when they open with |password|, atomically
// (an older file stays whole until the new one is on disk), and reads the written file back.
// Nothing is written when the bytes do not open.
SavedPfx SavePfxFile(app::Platform& platform, const std::string& path, const TQBytes& pfx,
                     const std::string& password);

// FileCertificate joins the key in |key_file| (encrypted with |password|) with the Base64
// certificate |cert| into the PKCS#12 file |pfx_path| under |password|, through SavePfxFile.
// Its code is 0 when the file opens from disk, so the key file may go; otherwise the failure
// code: TQ_ERR_BAD_KEY when the key is not the certificate's or |password| does not open it.
SavedPfx FileCertificate(app::Platform& platform, const std::string& key_file, const TQBytes& cert,
                         const std::string& password, const std::string& pfx_path);

// KeyOpensWith tells whether the PEM key in |key_file| opens with |password|.
bool KeyOpensWith(const app::Platform& platform, const std::string& key_file,
                  const std::string& password);

// CertificateFile is what the tool reads from a PKCS#12 file: the certificate's serial number
// and validity times as the library writes them (upper-case hexadecimal; "YYYYMMDDHHMMSS+hhmm").
struct CertificateFile {
  std::string serial;
  std::string not_before;
  std::string not_after;
};

// ReadCertificateFile opens the PKCS#12 bytes |pfx| with |password| and reads its certificate's
// serial number and validity into |out|. Returns the first library code that is not TQ_OK
// (TQ_ERR_WRONG_PASSWORD for a wrong password); |out| is complete only on TQ_OK.
int ReadCertificateFile(const TQBytes& pfx, const std::string& password, CertificateFile& out);

// AccountOfSubject returns the account named by the common name of a subject as the library
// writes it: "A123456789" for "CN=A123456789,OU=ORV,C=TW" (the tool's own requests) and for
// "CN=A123456789\r\nOU=ORV\r\nC=TW".
std::string AccountOfSubject(std::string_view subject);

// ToBytes and ToText convert between the library's byte strings and texts.
TQBytes ToBytes(const std::string& text);
std::string ToText(const TQBytes& bytes);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERTIFICATE_FILES_H

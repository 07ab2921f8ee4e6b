// The files a certificate application leaves on the customer's machine: the private-key file in
// the home folder, kept until the certificate file is safely written, and the PKCS#12 file
// ending in "_ORV.pfx".
#ifndef ORV_WORKFLOWS_CERTIFICATE_FILES_H
#define ORV_WORKFLOWS_CERTIFICATE_FILES_H

#include <cstddef>
#include <optional>
#include <string>

#include "TQCryptoLib.h"
#include "app/platform.h"

namespace orv::workflows {

// Shown instead of writing a key file to "/" when the home folder is unknown.
inline constexpr char kNoHomeFolderMessage[] =
    "無法取得使用者家目錄（環境變數 HOME 未設定），無法存放憑證私鑰檔，請設定後再試。";

// The longest PFX password the tool can open its own files with again: the PKCS#12 import cuts
// passwords at this many bytes, the export only at 1024.
inline constexpr std::size_t kMaxPfxPasswordBytes = 128;

// PrivateKeyPath returns "HOME/ACCOUNT.privatekey", or nothing when HOME is unset or empty.
std::optional<std::string> PrivateKeyPath(const app::Platform& platform,
                                          const std::string& account);

// PfxPath returns the certificate file for the export base path: the base followed by
// "_ORV.pfx".
std::string PfxPath(const std::string& export_base);

// RenewalExportBase returns the export base of a renewal: |checked_path| up to its first
// "_ORV.pfx", or the whole path when it holds none, so a file named that way is replaced by its
// renewal.
std::string RenewalExportBase(const std::string& checked_path);

// SavePfxFile writes the PKCS#12 bytes |pfx| to |path| when they open with |password|, atomically
// (an older file stays whole until the new one is on disk), and reads the written file back.
// Returns 0 when the file on disk opens with |password|; the library's code when the bytes or the
// written file do not open (nothing is written when the bytes do not); the platform's error
// number when the write failed.
int SavePfxFile(app::Platform& platform, const std::string& path, const TQBytes& pfx,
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

// ToBytes and ToText convert between the library's byte strings and texts.
TQBytes ToBytes(const std::string& text);
std::string ToText(const TQBytes& bytes);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERTIFICATE_FILES_H

// SPDX-License-Identifier: Apache-2.0
#include "workflows/certificate_files.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "workflows/expiry_records.h"
#include "workflows/reminder_texts.h"

namespace orv::workflows {
namespace {

constexpr char kPfxSuffix[] = "_ORV.pfx";
constexpr char kKeySuffix[] = ".privatekey";
constexpr char kWriteCheckSuffix[] = ".write-check";

// KeyPlace returns the account's key place |number|: "ACCOUNT.privatekey" for the first,
// "ACCOUNT.N.privatekey" after it, in the home folder.
std::string KeyPlace(const std::string& first, int number) {
  if (number == 1) {
    return first;
  }
  return first.substr(0, first.size() - (sizeof kKeySuffix - 1)) + "." + std::to_string(number) +
         kKeySuffix;
}

// KeyPlaceNumber reads the place number of the entry |name| of the home folder, or 0 when it is
// no key place of |account|.
int KeyPlaceNumber(std::string_view name, const std::string& account) {
  if (!name.starts_with(account) || !name.ends_with(kKeySuffix)) {
    return 0;
  }
  name.remove_prefix(account.size());
  name.remove_suffix(sizeof kKeySuffix - 1);
  if (name.empty()) {
    return 1;
  }
  if (name.size() < 2 || name.size() > 10 || name[0] != '.' || name[1] == '0') {
    return 0;
  }
  int number = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9' || number > 99'999'999) {
      return 0;
    }
    number = number * 10 + (c - '0');
  }
  return number >= 2 ? number : 0;
}

int OpensWith(const TQBytes& pfx, const std::string& password) {
  TQBytes key;
  TQBytes cert;
  return TQPKCS12Import2(&pfx, &password, 0, &password, &key, &cert);
}

// RememberWrittenFile records the certificate of a PKCS#12 file the tool wrote, for the expiry
// reminder, and returns what the customer is to be told about the records. The file is safe
// either way.
std::string RememberWrittenFile(app::Platform& platform, const std::string& path,
                                const TQBytes& pfx, const std::string& password) {
  TQBytes key;
  TQBytes cert_base64;
  TQBytes cert;
  std::string serial;
  std::string not_after;
  std::string subject;
  int code = TQPKCS12Import2(&pfx, &password, 0, &password, &key, &cert_base64);
  if (code == TQ_OK) code = TQBase64Decode(&cert_base64, &cert);
  if (code == TQ_OK) code = TQCertGetSerialNumber(&cert, &serial);
  if (code == TQ_OK) code = TQCertGetNotAfter(&cert, &not_after);
  if (code == TQ_OK) code = TQCertGetSubject(&cert, &subject);
  if (code != TQ_OK) {
    platform.log("expiry record not written " + std::to_string(code));
    // No record means no reminder: the customer hears of it as of any record not written.
    return RecordsNotice({.error = EINVAL, .kept_aside = {}});
  }
  const RecordsWrite written =
      RememberCertificate(platform, AccountOfSubject(subject), path, serial, not_after);
  if (written.error != 0) {
    platform.log("expiry record not written " + std::to_string(written.error));
  }
  return RecordsNotice(written);
}

}  // namespace

std::optional<std::string> PrivateKeyPath(const app::Platform& platform,
                                          const std::string& account) {
  const std::optional<std::string> home = platform.environment("HOME");
  if (!home || home->empty()) {
    return std::nullopt;
  }
  return *home + "/" + account + kKeySuffix;
}

std::vector<std::string> KeptKeyFiles(const app::Platform& platform, const std::string& account) {
  const std::optional<std::string> first = PrivateKeyPath(platform, account);
  if (!first) {
    return {};
  }
  std::vector<int> numbers;
  if (const auto entries = platform.folderEntries(first->substr(0, first->rfind('/')))) {
    for (const std::string& entry : *entries) {
      if (const int number = KeyPlaceNumber(entry, account)) {
        numbers.push_back(number);
      }
    }
    std::sort(numbers.begin(), numbers.end());
  } else {
    // A home folder that cannot be listed: the places in a row, up to the first free one.
    for (int number = 1; platform.fileExists(KeyPlace(*first, number)); ++number) {
      numbers.push_back(number);
    }
  }
  std::vector<std::string> kept;
  for (const int number : numbers) {
    if (std::string place = KeyPlace(*first, number); platform.fileExists(place)) {
      kept.push_back(std::move(place));
    }
  }
  return kept;
}

StoredKey StoreNewKey(app::Platform& platform, const std::string& account, const std::string& key) {
  const std::optional<std::string> first = PrivateKeyPath(platform, account);
  if (!first) {
    return {ENOENT, {}};
  }
  // Every taken place answers EEXIST, so this ends at the first free one.
  for (int number = 1;; ++number) {
    const std::string place = KeyPlace(*first, number);
    const int error = platform.createNewFile(place, key);
    if (error != EEXIST) {
      return {error, error == 0 ? place : std::string()};
    }
  }
}

int CheckWritableBeside(app::Platform& platform, const std::string& path) {
  const std::string probe = path + kWriteCheckSuffix;
  if (const int error = platform.createFile(probe, std::string())) {
    return error;
  }
  return platform.removeFile(probe);
}

std::string PfxPath(const std::string& export_base) { return export_base + kPfxSuffix; }

std::string RenewalExportBase(const std::string& checked_path) {
  return checked_path.substr(0, checked_path.find(kPfxSuffix));
}

SavedPfx SavePfxFile(app::Platform& platform, const std::string& path, const TQBytes& pfx,
                     const std::string& password) {
  // Checked before anything is replaced, so a file that would not open never takes the place of
  // one that does.
  if (const int code = OpensWith(pfx, password)) {
    return {code, false};
  }
  if (const int error = platform.createFile(path, ToText(pfx))) {
    return {error, false};
  }
  const TQBytes written = ToBytes(platform.readFile(path).value_or(std::string()));
  const int code = OpensWith(written, password);
  if (code != TQ_OK) {
    return {code, true};
  }
  return {code, true, RememberWrittenFile(platform, path, written, password)};
}

SavedPfx FileCertificate(app::Platform& platform, const std::string& key_file, const TQBytes& cert,
                         const std::string& password, const std::string& pfx_path) {
  const TQBytes key = ToBytes(platform.readFile(key_file).value_or(std::string()));
  TQBytes pfx;
  if (const int code = TQPKCS12Export(&key, &password, &cert, &password, &pfx)) {
    return {code, false};
  }
  return SavePfxFile(platform, pfx_path, pfx, password);
}

bool KeyOpensWith(const app::Platform& platform, const std::string& key_file,
                  const std::string& password) {
  const TQBytes key = ToBytes(platform.readFile(key_file).value_or(std::string()));
  // The padding reads the key with the password to learn its size; a 20-byte digest fits any.
  const TQBytes digest(20, 0);
  TQBytes padded;
  return TQHashPadding(&key, &password, &digest, TQ_DIGEST_SHA1, &padded) == TQ_OK;
}

int ReadCertificateFile(const TQBytes& pfx, const std::string& password, CertificateFile& out) {
  TQBytes key;
  TQBytes cert_base64;
  if (const int code = TQPKCS12Import2(&pfx, &password, 0, &password, &key, &cert_base64)) {
    return code;
  }
  TQBytes cert;
  if (const int code = TQBase64Decode(&cert_base64, &cert)) {
    return code;
  }
  if (const int code = TQCertGetSerialNumber(&cert, &out.serial)) {
    return code;
  }
  if (const int code = TQCertGetNotBefore(&cert, &out.not_before)) {
    return code;
  }
  return TQCertGetNotAfter(&cert, &out.not_after);
}

TQBytes ToBytes(const std::string& text) { return TQBytes(text.begin(), text.end()); }

std::string ToText(const TQBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string AccountOfSubject(std::string_view subject) {
  for (std::size_t start = 0; start <= subject.size();) {
    const std::size_t end = std::min(subject.find('\n', start), subject.size());
    std::string_view line = subject.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.starts_with("CN=")) {
      // The tool's requests put their whole subject text into the common name: the account is
      // what comes before ",OU=ORV,C=TW".
      const std::string_view name = line.substr(3);
      return std::string(name.substr(0, name.find(',')));
    }
  }
  return {};
}

}  // namespace orv::workflows

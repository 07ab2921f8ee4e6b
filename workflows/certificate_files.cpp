#include "workflows/certificate_files.h"

#include <cerrno>

#include "workflows/expiry_records.h"

namespace orv::workflows {
namespace {

constexpr char kPfxSuffix[] = "_ORV.pfx";
constexpr char kKeySuffix[] = ".privatekey";
constexpr char kWriteCheckSuffix[] = ".write-check";

// KeyPlaces returns every place for the account's key files, the first one first.
std::vector<std::string> KeyPlaces(const app::Platform& platform, const std::string& account) {
  std::vector<std::string> places;
  const std::optional<std::string> first = PrivateKeyPath(platform, account);
  if (!first) {
    return places;
  }
  places.push_back(*first);
  const std::string base = first->substr(0, first->size() - (sizeof kKeySuffix - 1));
  for (int number = 2; number <= kMaxKeptKeys; ++number) {
    places.push_back(base + "." + std::to_string(number) + kKeySuffix);
  }
  return places;
}

int OpensWith(const TQBytes& pfx, const std::string& password) {
  TQBytes key;
  TQBytes cert;
  return TQPKCS12Import2(&pfx, &password, 0, &password, &key, &cert);
}

// RememberWrittenFile records the certificate of a PKCS#12 file the tool wrote, for the expiry
// reminder. The file is safe either way, so a record that cannot be made is only logged.
void RememberWrittenFile(app::Platform& platform, const std::string& path, const TQBytes& pfx,
                         const std::string& password) {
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
  if (code == TQ_OK) {
    code = RememberCertificate(platform, AccountOfSubject(subject), path, serial, not_after);
  }
  if (code != TQ_OK) {
    platform.log("expiry record not written " + std::to_string(code));
  }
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
  std::vector<std::string> kept;
  for (std::string& place : KeyPlaces(platform, account)) {
    if (platform.fileExists(place)) {
      kept.push_back(std::move(place));
    }
  }
  return kept;
}

StoredKey StoreNewKey(app::Platform& platform, const std::string& account, const std::string& key) {
  const std::vector<std::string> places = KeyPlaces(platform, account);
  if (places.empty()) {
    return {ENOENT, {}};
  }
  for (const std::string& place : places) {
    const int error = platform.createNewFile(place, key);
    if (error != EEXIST) {
      return {error, error == 0 ? place : std::string()};
    }
  }
  return {EEXIST, {}};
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
  if (code == TQ_OK) {
    RememberWrittenFile(platform, path, written, password);
  }
  return {code, true};
}

int FileCertificate(app::Platform& platform, const std::string& key_file, const TQBytes& cert,
                    const std::string& password, const std::string& pfx_path) {
  const TQBytes key = ToBytes(platform.readFile(key_file).value_or(std::string()));
  TQBytes pfx;
  if (const int code = TQPKCS12Export(&key, &password, &cert, &password, &pfx)) {
    return code;
  }
  return SavePfxFile(platform, pfx_path, pfx, password).code;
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

}  // namespace orv::workflows

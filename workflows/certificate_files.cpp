#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

constexpr char kPfxSuffix[] = "_ORV.pfx";

int OpensWith(const TQBytes& pfx, const std::string& password) {
  TQBytes key;
  TQBytes cert;
  return TQPKCS12Import2(&pfx, &password, 0, &password, &key, &cert);
}

}  // namespace

std::optional<std::string> PrivateKeyPath(const app::Platform& platform,
                                          const std::string& account) {
  const std::optional<std::string> home = platform.environment("HOME");
  if (!home || home->empty()) {
    return std::nullopt;
  }
  return *home + "/" + account + ".privatekey";
}

std::string PfxPath(const std::string& export_base) { return export_base + kPfxSuffix; }

std::string RenewalExportBase(const std::string& checked_path) {
  return checked_path.substr(0, checked_path.find(kPfxSuffix));
}

int SavePfxFile(app::Platform& platform, const std::string& path, const TQBytes& pfx,
                const std::string& password) {
  // Checked before anything is replaced, so a file that would not open never takes the place of
  // one that does.
  if (const int code = OpensWith(pfx, password)) {
    return code;
  }
  if (const int error = platform.createFile(path, ToText(pfx))) {
    return error;
  }
  return OpensWith(ToBytes(platform.readFile(path).value_or(std::string())), password);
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

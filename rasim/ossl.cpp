// SPDX-License-Identifier: Apache-2.0
#include "rasim/ossl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cctype>
#include <span>

#include "base/hex.h"

namespace orv::rasim {

std::string LastOpensslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return "unknown OpenSSL failure";
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string EncodeBase64(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return out;
}

bool DecodeBase64(std::string_view text, Bytes& out) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      continue;
    }
    bool alphabet = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    if (!alphabet) {
      return false;
    }
    compact.push_back(c);
  }
  if (compact.empty() || compact.size() % 4 != 0) {
    return false;
  }
  size_t padding = 0;
  if (compact.back() == '=') {
    padding = compact[compact.size() - 2] == '=' ? 2 : 1;
  }
  if (compact.find('=') < compact.size() - padding) {
    return false;
  }
  Bytes decoded(compact.size() / 4 * 3);
  int length =
      EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                      static_cast<int>(compact.size()));
  if (length < 0) {
    return false;
  }
  decoded.resize(static_cast<size_t>(length) - padding);
  out = std::move(decoded);
  return true;
}

Bytes CertificateDer(const X509* certificate) {
  unsigned char* buffer = nullptr;
  int length = i2d_X509(certificate, &buffer);
  if (length <= 0) {
    return {};
  }
  Bytes der(buffer, buffer + length);
  OPENSSL_free(buffer);
  return der;
}

X509Ptr CertificateFromDer(const Bytes& der) {
  const unsigned char* cursor = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (certificate && cursor != der.data() + der.size()) {
    return nullptr;  // trailing bytes after the certificate
  }
  return certificate;
}

namespace {

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace

std::string CertificatePem(const X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
    return {};
  }
  return BioText(bio.get());
}

std::string PrivateKeyPem(const EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  return BioText(bio.get());
}

X509Ptr CertificateFromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return bio ? X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) : nullptr;
}

EvpPkeyPtr PrivateKeyFromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return bio ? EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)) : nullptr;
}

std::string SerialText(const ASN1_INTEGER* serial) {
  const unsigned char* data = ASN1_STRING_get0_data(serial);
  const int length = ASN1_STRING_length(serial);
  if (length <= 0) return {};
  const std::string_view prefix = (data[0] & 0x80) != 0 ? "00" : "";
  return std::string(prefix) +
         base::HexEncode(std::span(data, static_cast<size_t>(length)), base::HexCase::kUpper);
}

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0,
                                 (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) |
                                     XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN) < 0) {
    return {};
  }
  return BioText(bio.get());
}

std::string CommonName(const X509_NAME* name) {
  int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) {
    return {};
  }
  return EntryText(X509_NAME_get_entry(name, index)).value_or("");
}

std::optional<std::string> EntryText(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
  unsigned char* utf8 = nullptr;
  int length = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
  if (length < 0) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

Bytes Sha1(const Bytes& data) {
  Bytes digest(SHA_DIGEST_LENGTH);
  SHA1(data.data(), data.size(), digest.data());
  return digest;
}

}  // namespace orv::rasim

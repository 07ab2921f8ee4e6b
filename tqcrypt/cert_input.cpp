// SPDX-License-Identifier: Apache-2.0
#include "cert_input.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string_view>

#include "base/openssl_ptr.h"

namespace tqcrypt {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";

using orv::base::BioPtr;
using orv::base::OpensslBuffer;

bool IsTextByte(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '-';
}

// A DER certificate always holds bytes outside the Base64 alphabet (its length octets, for a
// start), so text made only of Base64 and line characters is never DER.
bool LooksLikeText(const TQBytes& file) {
  return std::all_of(file.begin(), file.end(), IsTextByte);
}

std::string_view View(const TQBytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// PemCertificateDer sets |*der| to the contents of the first CERTIFICATE (or older
// "X509 CERTIFICATE") block of |file|, through OpenSSL's PEM reader, which skips everything
// outside the armour and the blocks of other kinds. False when there is no such block, or it
// does not decode.
bool PemCertificateDer(const TQBytes& file, TQBytes* der) {
  if (View(file).find(kPemBegin) == std::string_view::npos || file.size() > INT_MAX) {
    return false;
  }
  BioPtr bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())));
  if (!bio) {
    return false;
  }
  unsigned char* data = nullptr;
  long length = 0;
  char* name = nullptr;
  if (PEM_bytes_read_bio(&data, &length, &name, PEM_STRING_X509, bio.get(), nullptr, nullptr) !=
      1) {
    return false;
  }
  const OpensslBuffer<unsigned char> owned_data(data);
  const OpensslBuffer<char> owned_name(name);
  der->assign(data, data + length);
  return true;
}

// Base64Body returns the Base64 part of |file|: between the armour lines of a PEM file, or the
// whole text without surrounding white space.
TQBytes Base64Body(const TQBytes& file) {
  std::string_view text = View(file);
  if (const auto begin = text.find(kPemBegin); begin != std::string_view::npos) {
    const auto body = text.find('\n', begin);
    const auto end = text.find(kPemEnd, body == std::string_view::npos ? begin : body);
    if (body != std::string_view::npos && end != std::string_view::npos) {
      text = text.substr(body + 1, end - body - 1);
    }
  }
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  text =
      first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  return TQBytes(text.begin(), text.end());
}

}  // namespace

int CertificateDer(const TQBytes& file, TQBytes* der) {
  if (PemCertificateDer(file, der)) {
    return TQ_OK;
  }
  // Armour that OpenSSL could not read goes to the library's decoder, which says what is wrong.
  if (LooksLikeText(file)) {
    const TQBytes body = Base64Body(file);
    return TQBase64Decode(&body, der);
  }
  *der = file;
  return TQ_OK;
}

int CertificateText(const TQBytes& file, TQBytes* text) {
  // Text is decoded and encoded again so that the library gets its own one-line form.
  TQBytes der;
  if (const int rc = CertificateDer(file, &der); rc != TQ_OK) {
    return rc;
  }
  return TQBase64Encode(&der, text);
}

}  // namespace tqcrypt

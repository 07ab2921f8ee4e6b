// SPDX-License-Identifier: Apache-2.0
// A PKCS#10 request put together byte by byte around a key whose signature is made elsewhere:
// the request info is handed out to be signed, and the signature is joined to it afterwards.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "TQCryptoLib.h"
#include "internal/guard.h"

namespace tq {
namespace {

// The longest length the two-byte form can carry; longer fields are not supported.
constexpr std::size_t kMaxLength = 65535;

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kBitString = 0x03;

// Version 0 and the subject C=TW.
constexpr std::uint8_t kVersionAndSubject[] = {0x02, 0x01, 0x00, 0x30, 0x0D, 0x31,
                                               0x0B, 0x30, 0x09, 0x06, 0x03, 0x55,
                                               0x04, 0x06, 0x13, 0x02, 0x54, 0x57};
// rsaEncryption with NULL parameters.
constexpr std::uint8_t kRsaEncryption[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                           0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
// md5WithRSAEncryption with NULL parameters.
constexpr std::uint8_t kMd5WithRsa[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                        0xF7, 0x0D, 0x01, 0x01, 0x04, 0x05, 0x00};
// The empty attribute set.
constexpr std::uint8_t kNoAttributes[] = {0xA0, 0x00};

// LengthFieldSize is how many bytes the length field of |length| takes.
std::size_t LengthFieldSize(std::size_t length) {
  if (length < 0x80) {
    return 1;
  }
  return length <= 0xFF ? 2 : 3;
}

void Append(TQBytes& out, const std::uint8_t* bytes, std::size_t size) {
  out.insert(out.end(), bytes, bytes + size);
}

template <std::size_t N>
void Append(TQBytes& out, const std::uint8_t (&bytes)[N]) {
  Append(out, bytes, N);
}

void AppendHeader(TQBytes& out, std::uint8_t tag, std::size_t length) {
  std::uint8_t field[3] = {};
  SetASN1Length(static_cast<int>(length), field);
  out.push_back(tag);
  Append(out, field, LengthFieldSize(length));
}

// AppendBitString appends a BIT STRING with no unused bits around |content|.
void AppendBitString(TQBytes& out, const TQBytes& content) {
  AppendHeader(out, kBitString, content.size() + 1);
  out.push_back(0x00);
  Append(out, content.data(), content.size());
}

int BuildRequestInfo(const TQBytes& public_key, TQBytes* out) {
  if (public_key.size() + 1 > kMaxLength) {
    return TQ_ERR_INVALID_ARG;
  }
  const std::size_t bit_string = public_key.size() + 1;
  const std::size_t key_info = sizeof kRsaEncryption + 1 + LengthFieldSize(bit_string) + bit_string;
  const std::size_t content =
      sizeof kVersionAndSubject + 1 + LengthFieldSize(key_info) + key_info + sizeof kNoAttributes;
  if (key_info > kMaxLength || content > kMaxLength) {
    return TQ_ERR_INVALID_ARG;
  }
  TQBytes der;
  der.reserve(1 + LengthFieldSize(content) + content);
  AppendHeader(der, kSequence, content);
  Append(der, kVersionAndSubject);
  AppendHeader(der, kSequence, key_info);
  Append(der, kRsaEncryption);
  AppendBitString(der, public_key);
  Append(der, kNoAttributes);
  *out = std::move(der);
  return TQ_OK;
}

int BuildRequest(const TQBytes& request_info, const TQBytes& signature, TQBytes* out) {
  if (signature.size() + 1 > kMaxLength || request_info.size() > kMaxLength) {
    return TQ_ERR_INVALID_ARG;
  }
  const std::size_t bit_string = signature.size() + 1;
  const std::size_t content =
      request_info.size() + sizeof kMd5WithRsa + 1 + LengthFieldSize(bit_string) + bit_string;
  if (content > kMaxLength) {
    return TQ_ERR_INVALID_ARG;
  }
  TQBytes der;
  der.reserve(1 + LengthFieldSize(content) + content);
  AppendHeader(der, kSequence, content);
  Append(der, request_info.data(), request_info.size());
  Append(der, kMd5WithRsa);
  AppendBitString(der, signature);
  return TQBase64Encode(&der, out);
}

}  // namespace
}  // namespace tq

int GetASN1LengthSize(const std::uint8_t* field) {
  if (field == nullptr) {
    return 0;
  }
  return (field[0] & 0x80) == 0 ? 1 : (field[0] & 0x7F) + 1;
}

int GetASN1Length(const std::uint8_t* field) {
  if (field == nullptr) {
    return 0;
  }
  if ((field[0] & 0x80) == 0) {
    return field[0];
  }
  switch (field[0]) {
    case 0x81:
      return field[1];
    case 0x82:
      return (field[1] << 8) | field[2];
    default:
      return 0;
  }
}

void SetASN1Length(int length, std::uint8_t* out) {
  if (out == nullptr || length < 0 || static_cast<std::size_t>(length) > tq::kMaxLength) {
    return;
  }
  if (length < 0x80) {
    out[0] = static_cast<std::uint8_t>(length);
  } else if (length <= 0xFF) {
    out[0] = 0x81;
    out[1] = static_cast<std::uint8_t>(length);
  } else {
    out[0] = 0x82;
    out[1] = static_cast<std::uint8_t>(length >> 8);
    out[2] = static_cast<std::uint8_t>(length & 0xFF);
  }
}

int GetCSRSignedData(const TQBytes* public_key, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (public_key == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    return tq::BuildRequestInfo(*public_key, out);
  });
}

int ComposeCSR(const TQBytes* request_info, const TQBytes* signature, TQBytes* out) {
  return tq::Guarded([&]() -> int {
    if (request_info == nullptr || signature == nullptr || out == nullptr) {
      return TQ_ERR_INVALID_ARG;
    }
    return tq::BuildRequest(*request_info, *signature, out);
  });
}

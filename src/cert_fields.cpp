// SPDX-License-Identifier: Apache-2.0
#include "internal/cert_fields.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <utility>

#include "base/hex.h"
#include "internal/guard.h"

namespace {

// Two-digit fields of an ASN.1 time and the ranges they must lie in.
struct FieldRange {
  int min;
  int max;
};
constexpr FieldRange kYearInCentury{0, 99};
constexpr FieldRange kMonth{1, 12};
constexpr FieldRange kDay{1, 31};  // not checked against the month
constexpr FieldRange kHour{0, 23};
constexpr FieldRange kMinute{0, 59};
constexpr FieldRange kSecond{0, 59};
constexpr FieldRange kOffsetHours{0, 12};
constexpr FieldRange kOffsetMinutes{0, 59};

// Eleven characters are YYMMDDHHMM plus Z, the shortest form with the seconds left out; a
// four-digit year makes that thirteen.
constexpr std::size_t kMinUtcTimeLength = 11;
constexpr std::size_t kMinGeneralizedTimeLength = 13;
constexpr std::size_t kZoneOffsetLength = 5;  // sign, hours, minutes
constexpr std::size_t kMaxDottedOidLength = 255;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// TimeReader walks the text of an ASN.1 time, reading two-digit fields.
class TimeReader {
 public:
  explicit TimeReader(std::string_view text) : text_(text) {}

  // Needs two digits within the range. On failure neither the position nor *value changes, so the
  // caller can stop there.
  bool ReadField(FieldRange range, int* value) {
    if (pos_ + 2 > text_.size() || !IsDigit(text_[pos_]) || !IsDigit(text_[pos_ + 1])) {
      return false;
    }
    const int v = (text_[pos_] - '0') * 10 + (text_[pos_ + 1] - '0');
    if (v < range.min || v > range.max) {
      return false;
    }
    pos_ += 2;
    *value = v;
    return true;
  }

  // Does no bounds check: callers must know that n characters remain, otherwise Remaining() would
  // wrap round to a huge value.
  void Skip(std::size_t n) { pos_ += n; }
  std::size_t Remaining() const { return text_.size() - pos_; }
  // Peek returns the current character, or NUL at the end of the text.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The defaults are part of the result: a time ending in Z or without a zone keeps +0000, and one
// without seconds keeps 0.
struct CertTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  char sign = '+';
  int offset_hours = 0;
  int offset_minutes = 0;
};

// For -0330 this stores the sign '-', 3 hours and 30 minutes. The sign is kept apart from the
// numbers because an offset such as -0030 has zero hours and could not carry it there.
bool ReadZone(TimeReader* reader, CertTime* t) {
  const char c = reader->Peek();
  if (c == 'Z') {
    reader->Skip(1);
    return true;
  }
  if (c == '+' || c == '-') {
    if (reader->Remaining() < kZoneOffsetLength) {
      return false;
    }
    t->sign = c;
    reader->Skip(1);
    return reader->ReadField(kOffsetHours, &t->offset_hours) &&
           reader->ReadField(kOffsetMinutes, &t->offset_minutes);
  }
  // No zone designator: the time is taken as written, with a zero offset.
  return true;
}

// The string's ASN.1 type decides how the century is found; from the two-digit year onward both
// types share one path. On failure *t may already be partly filled, so it must not be used.
bool ParseCertTime(const ASN1_TIME* time, CertTime* t) {
  const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                              static_cast<std::size_t>(ASN1_STRING_length(time)));
  TimeReader reader(text);
  int base_year = 0;
  switch (ASN1_STRING_type(time)) {
    case V_ASN1_UTCTIME: {
      if (text.size() < kMinUtcTimeLength || !IsDigit(text[0]) || !IsDigit(text[1])) {
        return false;
      }
      // UTCTime carries no century: 00 to 49 mean 2000 to 2049, and 50 to 99 mean 1950 to 1999.
      base_year = (text[0] - '0') * 10 + (text[1] - '0') < 50 ? 2000 : 1900;
      break;
    }
    case V_ASN1_GENERALIZEDTIME: {
      if (text.size() < kMinGeneralizedTimeLength || !IsDigit(text[0]) || !IsDigit(text[1])) {
        return false;
      }
      // The first two digits are the century, and skipping them leaves the reader at the same
      // point as for UTCTime. For 2051 the base is 2000 and the next field adds 51.
      base_year = ((text[0] - '0') * 10 + (text[1] - '0')) * 100;
      reader.Skip(2);
      break;
    }
    default:
      return false;
  }
  int year_in_century = 0;
  if (!reader.ReadField(kYearInCentury, &year_in_century) || !reader.ReadField(kMonth, &t->month) ||
      !reader.ReadField(kDay, &t->day) || !reader.ReadField(kHour, &t->hour) ||
      !reader.ReadField(kMinute, &t->minute)) {
    return false;
  }
  t->year = base_year + year_in_century;
  const char after_minute = reader.Peek();
  // A zone character directly after the minutes means there are no seconds to read. Text that
  // simply ends here is not accepted, because the seconds field then fails.
  const bool seconds_left_out = after_minute == '+' || after_minute == '-' || after_minute == 'Z';
  if (!seconds_left_out && !reader.ReadField(kSecond, &t->second)) {
    return false;
  }
  // Anything left after the zone (fractional seconds, stray characters) makes the time invalid.
  return ReadZone(&reader, t) && reader.AtEnd();
}

// AttributeShortName returns the short name of an entry's attribute type, or its dotted object
// identifier when the type has none.
std::string AttributeShortName(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  // The undefined type must be caught before the lookup, since OpenSSL has a short name, UNDEF,
  // for it too and would hide the real identifier.
  if (nid != NID_undef) {
    if (const char* sn = OBJ_nid2sn(nid); sn != nullptr) {
      return sn;
    }
  }
  std::array<char, kMaxDottedOidLength + 1> dotted{};
  // The last argument asks for digits even if a name is known. The returned length is that of the
  // full text, which may exceed the buffer, so the result is taken up to its NUL instead.
  const int length = OBJ_obj2txt(dotted.data(), static_cast<int>(dotted.size()), object, 1);
  if (length <= 0) {
    return {};
  }
  return std::string(dotted.data());
}

// BMPString holds two bytes per character and is converted to UTF-8. The other string types are
// copied byte for byte, without conversion.
int AttributeValueText(const ASN1_STRING* value, std::string* out) {
  if (ASN1_STRING_type(value) == V_ASN1_BMPSTRING) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) {
      return TQ_ERR_BAD_DATA;
    }
    out->assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return TQ_OK;
  }
  out->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
              static_cast<std::size_t>(ASN1_STRING_length(value)));
  return TQ_OK;
}

// WithCertificate parses the DER |cert| and hands it to |read|; it holds the steps that every
// field reader shares, including the check that the reader has somewhere to put its result.
template <typename Out, typename Reader>
int WithCertificate(const TQBytes* cert, const Out* out, Reader read) {
  if (cert == nullptr || out == nullptr) {
    return TQ_ERR_INVALID_ARG;
  }
  return tq::Guarded([&]() -> int {
    CryptInit();
    tq::X509Ptr x509;
    if (const int rc = tq::ParseCertificateDer(*cert, &x509); rc != TQ_OK) {
      return rc;
    }
    // The X509 is freed when this scope ends, so a reader must copy what it wants and keep no
    // pointer obtained from it.
    return read(x509.get());
  });
}

int TimeText(const ASN1_TIME* time, std::string* out) {
  // The array must hold at least tq::kCertTimeBufferSize bytes, because fsxGetCertTimeFormat
  // passes that constant to snprintf whatever the real size.
  std::array<char, 32> buffer{};
  if (const int rc = fsxGetCertTimeFormat(time, buffer.data()); rc != TQ_OK) {
    return rc;
  }
  std::string text(buffer.data());
  *out = std::move(text);
  return TQ_OK;
}

}  // namespace

namespace tq {

// d2i_X509 advances the pointer it is given, hence the local copy. Where it stops is not compared
// with the end, so bytes after the certificate are tolerated here.
int ParseCertificateDer(const TQBytes& der, X509Ptr* out) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) {
    return TQ_ERR_BAD_DATA;
  }
  *out = std::move(cert);
  return TQ_OK;
}

// The strict counterpart of ParseCertificateDer: the certificate must fill the input exactly, and
// both a parse error and trailing bytes give a null pointer.
X509Ptr ParseCertificate(const TQBytes& der) {
  const unsigned char* cursor = der.data();
  X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (cert && cursor != der.data() + der.size()) {
    cert.reset();
  }
  return cert;
}

}  // namespace tq

// The offset is written out, not applied: 240131120000+0530 becomes 20240131120000+0530, and
// 240131120000Z becomes 20240131120000+0000. That is 19 characters and a NUL for the caller's
// buffer.
int fsxGetCertTimeFormat(const ASN1_TIME* time, char* buffer) {
  CertTime t;
  if (time == nullptr || !ParseCertTime(time, &t)) {
    return TQ_ERR_BAD_DATA;
  }
  std::snprintf(buffer, tq::kCertTimeBufferSize, "%04d%02d%02d%02d%02d%02d%c%02d%02d", t.year,
                t.month, t.day, t.hour, t.minute, t.second, t.sign, t.offset_hours,
                t.offset_minutes);
  return TQ_OK;
}

// Entries keep their order in the certificate, with CRLF between them and none after the last. A
// name without entries is an error, not an empty string.
int fsxGetCertX509Name(const X509_NAME* name, std::string* out) {
  const int count = X509_NAME_entry_count(name);
  if (count <= 0) {
    return TQ_ERR_FAILED;
  }
  std::string text;
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    std::string value;
    if (const int rc = AttributeValueText(X509_NAME_ENTRY_get_data(entry), &value); rc != TQ_OK) {
      return rc;
    }
    if (i > 0) {
      text += "\r\n";
    }
    text += AttributeShortName(X509_NAME_ENTRY_get_object(entry));
    text += '=';
    text += value;
  }
  *out = std::move(text);
  return TQ_OK;
}

int TQCertGetSerialNumber(const TQBytes* cert, std::string* out) {
  return WithCertificate(cert, out, [out](X509* x509) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509);
    const std::span<const std::uint8_t> bytes(ASN1_STRING_get0_data(serial),
                                              static_cast<std::size_t>(ASN1_STRING_length(serial)));
    // A leading 00 keeps a serial whose top bit is set from reading as negative.
    const bool top_bit = !bytes.empty() && (bytes[0] & 0x80) != 0;
    *out =
        std::string(top_bit ? "00" : "") + orv::base::HexEncode(bytes, orv::base::HexCase::kUpper);
    return TQ_OK;
  });
}

int TQCertGetNotBefore(const TQBytes* cert, std::string* out) {
  return WithCertificate(cert, out,
                         [out](X509* x509) { return TimeText(X509_get0_notBefore(x509), out); });
}

int TQCertGetNotAfter(const TQBytes* cert, std::string* out) {
  return WithCertificate(cert, out,
                         [out](X509* x509) { return TimeText(X509_get0_notAfter(x509), out); });
}

int TQCertGetSubject(const TQBytes* cert, std::string* out) {
  return WithCertificate(cert, out, [out](X509* x509) {
    return fsxGetCertX509Name(X509_get_subject_name(x509), out);
  });
}

int TQCertGetIssuer(const TQBytes* cert, std::string* out) {
  return WithCertificate(
      cert, out, [out](X509* x509) { return fsxGetCertX509Name(X509_get_issuer_name(x509), out); });
}

int TQCertGetKeySize(const TQBytes* cert, int* out) {
  return WithCertificate(cert, out, [out](X509* x509) {
    // A key that cannot be decoded has no size; that is reported as 0, not as a failure.
    EVP_PKEY* key = X509_get0_pubkey(x509);
    *out = key != nullptr ? EVP_PKEY_get_bits(key) : 0;
    return TQ_OK;
  });
}

// The result is OpenSSL's short name, for example RSA-SHA256.
int TQCertGetSignatureAlgorithm(const TQBytes* cert, std::string* out) {
  return WithCertificate(cert, out, [out](X509* x509) {
    // The algorithm named inside the signed part, not the outer copy, which nothing protects.
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, X509_get0_tbs_sigalg(x509));
    const char* sn = OBJ_nid2sn(OBJ_obj2nid(object));
    if (sn == nullptr) {
      return TQ_ERR_FAILED;
    }
    std::string name(sn);
    *out = std::move(name);
    return TQ_OK;
  });
}

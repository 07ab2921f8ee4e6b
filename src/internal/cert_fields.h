// SPDX-License-Identifier: Apache-2.0
// Reading the fields of an X.509 certificate as the fixed texts that the workflows compare and
// show: serial number, validity times, names, key size and signature algorithm.
#ifndef TQCRYPTOLIB_INTERNAL_CERT_FIELDS_H
#define TQCRYPTOLIB_INTERNAL_CERT_FIELDS_H

#include <cstddef>
#include <string>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace tq {

// The time text is 19 characters ("YYYYMMDDhhmmss+hhmm"); callers hand in a buffer of at least
// kCertTimeBufferSize bytes so that the terminator fits as well.
inline constexpr std::size_t kCertTimeTextLength = 19;
inline constexpr std::size_t kCertTimeBufferSize = kCertTimeTextLength + 1;

// ParseCertificateDer sets |*out| to the X.509 certificate whose DER encoding begins |der|.
// Returns TQ_OK or TQ_ERR_BAD_DATA.
int ParseCertificateDer(const TQBytes& der, X509Ptr* out);

// ParseCertificate is the X.509 certificate that |der| holds with nothing after it, or null: a
// certificate handed in on its own must not carry trailing bytes that no one reads.
X509Ptr ParseCertificate(const TQBytes& der);

}  // namespace tq

// fsxGetCertX509Name sets |*out| to the entries of |name| in their stored order, each as
// "shortName=value", joined by CR LF. Attribute types without a short name are written as their
// dotted object identifier; BMPString values are converted to UTF-8, every other string type is
// copied as its raw content bytes. Returns TQ_OK, TQ_ERR_FAILED for a name without entries,
// TQ_ERR_NO_MEMORY, or TQ_ERR_BAD_DATA for a BMPString that does not convert to UTF-8.
int fsxGetCertX509Name(const X509_NAME* name, std::string* out);

// fsxGetCertTimeFormat writes the 19-character time text of the UTCTime or GeneralizedTime
// |time| and a terminator into |buffer| (at least tq::kCertTimeBufferSize bytes). The time is
// kept in the zone it is written in. Returns TQ_OK or TQ_ERR_BAD_DATA for a malformed time; the
// buffer is not written on failure.
int fsxGetCertTimeFormat(const ASN1_TIME* time, char* buffer);

#endif  // TQCRYPTOLIB_INTERNAL_CERT_FIELDS_H

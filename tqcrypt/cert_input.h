// SPDX-License-Identifier: Apache-2.0
// Certificates as tqcrypt accepts them in files: DER, the library's Base64 text, or PEM, where
// the first CERTIFICATE block counts wherever it stands, as for OpenSSL's own tools.
#ifndef TQCRYPT_CERT_INPUT_H
#define TQCRYPT_CERT_INPUT_H

#include "TQCryptoLib.h"

namespace tqcrypt {

// CertificateDer sets |*der| to the DER certificate held in |file|: the first CERTIFICATE block
// of a PEM file (text, other blocks and attribute lines around it are skipped, as in what
// "openssl pkcs12 -nokeys" or "openssl x509 -text" write), else the decoded Base64 text, else
// the bytes themselves. Returns TQ_OK or the library's Base64 code for text that does not
// decode; whether the DER is a certificate is for the library to say.
int CertificateDer(const TQBytes& file, TQBytes* der);

// CertificateText sets |*text| to the Base64 text of the DER certificate in |file|.
int CertificateText(const TQBytes& file, TQBytes* text);

}  // namespace tqcrypt

#endif  // TQCRYPT_CERT_INPUT_H

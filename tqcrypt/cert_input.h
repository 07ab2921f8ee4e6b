// Certificates as tqcrypt accepts them in files: DER, PEM, or the library's Base64 text.
#ifndef TQCRYPT_CERT_INPUT_H
#define TQCRYPT_CERT_INPUT_H

#include "TQCryptoLib.h"

namespace tqcrypt {

// CertificateDer sets |*der| to the DER certificate held in |file| in any of the three forms.
// Returns TQ_OK or the library's Base64 code for text that does not decode.
int CertificateDer(const TQBytes& file, TQBytes* der);

// CertificateText sets |*text| to the Base64 text of the DER certificate in |file|.
int CertificateText(const TQBytes& file, TQBytes* text);

}  // namespace tqcrypt

#endif  // TQCRYPT_CERT_INPUT_H

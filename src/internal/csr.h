// SPDX-License-Identifier: Apache-2.0
// PKCS#10 certificate requests: subject texts, building and signing a request, and its Base64
// DER form.
#ifndef TQCRYPTOLIB_INTERNAL_CSR_H
#define TQCRYPTOLIB_INTERNAL_CSR_H

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace tq {

// GetX509Name parses the subject |text|: lines "key=value" separated by line feeds, each line one
// RDN in order. Keys are attribute names (short, long or dotted), values are UTF-8 stored with
// the string types and length limits of OpenSSL's attribute table. Returns an empty Name for an
// empty text and a null pointer when the text is not a valid subject.
X509NamePtr GetX509Name(const char* text);

// GenerateCertRequest sets |*out| to a request for |public_key| with the subject |subject| (null
// or empty: an empty Name), signed with |private_key| and |digest_type|.
// Returns TQ_OK, TQ_ERR_FAILED, TQ_ERR_NO_MEMORY, TQ_ERR_BAD_DATA (invalid subject), or a code of
// SignCertRequestEX.
int GenerateCertRequest(EVP_PKEY* private_key, EVP_PKEY* public_key, const char* subject,
                        int digest_type, X509ReqPtr* out);

// SignCertRequestEX sets the signature algorithm (the RSA signature identifier of the digest,
// NULL parameters) and the PKCS#1 v1.5 signature of |request| made with |private_key|.
// Unlisted digest types mean SHA-256. Returns TQ_OK, TQ_ERR_FAILED, TQ_ERR_NO_MEMORY, or a code
// of PrivateSign.
int SignCertRequestEX(X509_REQ* request, EVP_PKEY* private_key, int digest_type);

// SignCertRequest is SignCertRequestEX with SHA-1.
int SignCertRequest(X509_REQ* request, EVP_PKEY* private_key);

// EncodeCertRequest sets |*out| to the Base64 text of the DER of |request|.
// Returns TQ_OK, TQ_ERR_NO_MEMORY or TQ_ERR_BAD_DATA.
int EncodeCertRequest(X509_REQ* request, TQBytes* out);

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_CSR_H

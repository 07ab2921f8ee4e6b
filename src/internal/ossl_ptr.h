// SPDX-License-Identifier: Apache-2.0
// The library writes the shared OpenSSL handles (base/openssl_ptr.h) as its own names, tq::X509Ptr
// and the rest, so that its code and tests read as before.
#ifndef TQCRYPTOLIB_INTERNAL_OSSL_PTR_H
#define TQCRYPTOLIB_INTERNAL_OSSL_PTR_H

#include "base/openssl_ptr.h"

namespace tq {

using orv::base::Asn1ObjectPtr;
using orv::base::Asn1TypePtr;
using orv::base::BignumPtr;
using orv::base::BioPtr;
using orv::base::EvpMdCtxPtr;
using orv::base::EvpPkeyCtxPtr;
using orv::base::EvpPkeyPtr;
using orv::base::OsslDeleter;
using orv::base::OsslPtr;
using orv::base::Pkcs12Ptr;
using orv::base::Pkcs7StackPtr;
using orv::base::Pkcs8PrivKeyInfoPtr;
using orv::base::SafeBagStackPtr;
using orv::base::X509NamePtr;
using orv::base::X509Ptr;
using orv::base::X509ReqPtr;
using orv::base::X509SigPtr;

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_OSSL_PTR_H

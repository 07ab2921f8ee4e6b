// SPDX-License-Identifier: Apache-2.0
// The demo accounts seeded on first start, and issuing of certificates with chosen validity
// (for the demo and for the scenario commands).
#ifndef ORV_RASIM_DEMO_H
#define ORV_RASIM_DEMO_H

#include <string>

#include "rasim/ca.h"
#include "rasim/service.h"
#include "rasim/store.h"

namespace orv::rasim {

// SeedDemo adds the demo accounts, their certificates and mobile certificates, and writes the
// demo PFX files into DIR/demo, all protected by |password|.
Status SeedDemo(RaService& service, Store& store, const Authority& authority,
                const DataPaths& paths, const std::string& password);

// IssueWithValidity issues a certificate for |account| with a new key, valid from |not_before|
// to |not_after|. A mobile certificate gets |cn| as its common name; an account certificate
// gets the account subject the service issues. The new key is handed back through |key|.
Outcome<CertRow> IssueWithValidity(Store& store, const Authority& authority,
                                   const std::string& account, CertKind kind, const std::string& cn,
                                   int64_t not_before, int64_t not_after, int64_t now,
                                   EvpPkeyPtr& key);

// ResignWithValidity signs the row's certificate again with the same serial and key but new
// validity, so the customer's PFX still matches the service's record.
Status ResignWithValidity(Store& store, const Authority& authority, const CertRow& row,
                          int64_t not_before, int64_t not_after);

// WritePfx stores |certificate| and |key| as a PKCS#12 file protected by |password|.
Status WritePfx(const std::filesystem::path& path, const Bytes& certificate_der, EVP_PKEY* key,
                const std::string& password);

// NextMobileCommonName gives "ACCOUNT-NN::DEVICE" with the next free number.
std::string NextMobileCommonName(Store& store, const std::string& account,
                                 const std::string& device);

}  // namespace orv::rasim

#endif  // ORV_RASIM_DEMO_H

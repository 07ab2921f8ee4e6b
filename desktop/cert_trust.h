// SPDX-License-Identifier: Apache-2.0
// Decides whether a web view may accept a server certificate that the web engine's own store
// does not trust. The local RA service of test mode uses a CA that only the file named by
// SSL_CERT_FILE knows; the web views accept its certificates after the same check the service
// client makes, and nothing else.
#ifndef ORV_DESKTOP_CERT_TRUST_H
#define ORV_DESKTOP_CERT_TRUST_H

#include <string>
#include <vector>

namespace orv::desktop {

// ChainVerifiesAgainstFile returns true when |der_chain| (DER certificates, the server's own
// first, then any intermediates it presented) verifies with OpenSSL against the CA certificates
// in the PEM file |ca_file|, for a TLS server named |host| (a DNS name or an IP address literal)
// at the current time. An empty chain, an empty |host|, or a file that is missing, empty or
// unreadable gives false.
bool ChainVerifiesAgainstFile(const std::vector<std::string>& der_chain, const std::string& host,
                              const std::string& ca_file);

// ChainVerifiesAgainstTrustFile is ChainVerifiesAgainstFile with the file that SSL_CERT_FILE
// names; false when the variable is unset or empty.
bool ChainVerifiesAgainstTrustFile(const std::vector<std::string>& der_chain,
                                   const std::string& host);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CERT_TRUST_H

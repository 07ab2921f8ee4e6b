// SPDX-License-Identifier: Apache-2.0
#include "desktop/cert_trust.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>

#include "base/openssl_ptr.h"

namespace orv::desktop {
namespace {

using orv::base::X509Ptr;
using orv::base::X509StackPtr;
using orv::base::X509StoreCtxPtr;
using orv::base::X509StorePtr;

X509Ptr ParseDer(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes mean the data was not one certificate.
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
  return cert;
}

X509StorePtr LoadStore(const std::string& ca_file) {
  X509StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), ca_file.c_str()) != 1) return nullptr;
  // A file that parses but holds no certificate trusts nothing.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  if (objects == nullptr || sk_X509_OBJECT_num(objects) == 0) return nullptr;
  return store;
}

// The host is checked as an IP address when it is one, otherwise as a DNS name.
bool SetExpectedHost(X509_VERIFY_PARAM* param, const std::string& host) {
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  if (X509_VERIFY_PARAM_set1_ip_asc(param, bare.c_str()) == 1) return true;
  return X509_VERIFY_PARAM_set1_host(param, bare.c_str(), bare.size()) == 1;
}

bool Verify(const std::vector<std::string>& der_chain, const std::string& host,
            const std::string& ca_file) {
  if (der_chain.empty() || host.empty() || ca_file.empty()) return false;

  X509Ptr leaf = ParseDer(der_chain.front());
  if (!leaf) return false;
  X509StackPtr untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  for (size_t i = 1; i < der_chain.size(); ++i) {
    X509Ptr cert = ParseDer(der_chain[i]);
    if (!cert || sk_X509_push(untrusted.get(), cert.get()) == 0) return false;
    cert.release();  // owned by the stack now
  }

  X509StorePtr store = LoadStore(ca_file);
  if (!store) return false;
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1) {
    return false;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  if (X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER) != 1 ||
      !SetExpectedHost(param, host)) {
    return false;
  }
  return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace

bool ChainVerifiesAgainstFile(const std::vector<std::string>& der_chain, const std::string& host,
                              const std::string& ca_file) {
  const bool ok = Verify(der_chain, host, ca_file);
  ERR_clear_error();  // a refused chain must not leave errors for the next OpenSSL caller
  return ok;
}

bool ChainVerifiesAgainstTrustFile(const std::vector<std::string>& der_chain,
                                   const std::string& host) {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file == nullptr || *file == '\0') return false;
  return ChainVerifiesAgainstFile(der_chain, host, file);
}

}  // namespace orv::desktop

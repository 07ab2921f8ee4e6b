// SPDX-License-Identifier: Apache-2.0
// The web views' certificate override: only chains that the `openssl` command itself would
// accept for the host may pass. The certificates are made with the openssl command at test
// time, so no key is kept in the repository.
#include "desktop/cert_trust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::desktop {
namespace {

namespace fs = std::filesystem;

class CertTrustTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new fs::path(fs::temp_directory_path() / ("orv-cert-trust-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    MakeCa("root", "ORV Test Root");
    MakeCa("other", "Unrelated Root");
    MakeIntermediate("inter", "root", "ORV Test Intermediate");
    MakeServer("leaf", "root", "subjectAltName=IP:127.0.0.1,DNS:localhost");
    MakeServer("other_leaf", "other", "subjectAltName=IP:127.0.0.1,DNS:localhost");
    MakeServer("inter_leaf", "inter", "subjectAltName=DNS:ra.example.test");
    MakeServer("client_only", "root", "subjectAltName=DNS:localhost\nextendedKeyUsage=clientAuth");
    std::ofstream(*dir_ / "empty.pem");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  static std::string P(const std::string& name) { return (*dir_ / name).string(); }

  static void Run(const std::string& cmd) {
    ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
  }
  static void MakeCa(const std::string& name, const std::string& cn) {
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "'/CN=" +
        cn + "' -keyout " + P(name + ".key") + " -out " + P(name + ".pem") +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
  }
  static void Sign(const std::string& name, const std::string& issuer, const std::string& cn,
                   const std::string& ext) {
    std::ofstream(P(name + ".ext")) << ext << "\n";
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + cn +
        "' -keyout " + P(name + ".key") + " -out " + P(name + ".csr"));
    Run("openssl x509 -req -days 1 -in " + P(name + ".csr") + " -CA " + P(issuer + ".pem") +
        " -CAkey " + P(issuer + ".key") + " -set_serial 0x" + std::to_string(name.size() + 10) +
        " -extfile " + P(name + ".ext") + " -out " + P(name + ".pem"));
    Run("openssl x509 -in " + P(name + ".pem") + " -outform DER -out " + P(name + ".der"));
  }
  static void MakeIntermediate(const std::string& name, const std::string& issuer,
                               const std::string& cn) {
    Sign(name, issuer, cn, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign");
  }
  static void MakeServer(const std::string& name, const std::string& issuer,
                         const std::string& ext) {
    Sign(name, issuer, "server", ext);
  }

  static std::string Der(const std::string& name) {
    std::ifstream in(P(name + ".der"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static fs::path* dir_;
};

fs::path* CertTrustTest::dir_ = nullptr;

struct Case {
  const char* what;
  std::vector<const char*> chain;  // certificate names, server's own first
  const char* host;
  const char* ca_file;  // name in the fixture folder
  bool accepted;
};

TEST_F(CertTrustTest, AcceptsOnlyChainsThatVerifyForTheHost) {
  const Case cases[] = {
      {"IP host in the SAN", {"leaf"}, "127.0.0.1", "root.pem", true},
      {"DNS host in the SAN", {"leaf"}, "localhost", "root.pem", true},
      {"host not named by the certificate", {"leaf"}, "127.0.0.2", "root.pem", false},
      {"DNS name not in the SAN", {"leaf"}, "ra.example.test", "root.pem", false},
      {"issued by a CA the file does not hold", {"other_leaf"}, "127.0.0.1", "root.pem", false},
      {"file holds another CA only", {"leaf"}, "127.0.0.1", "other.pem", false},
      {"intermediate presented", {"inter_leaf", "inter"}, "ra.example.test", "root.pem", true},
      {"intermediate missing", {"inter_leaf"}, "ra.example.test", "root.pem", false},
      {"certificate not for TLS servers", {"client_only"}, "localhost", "root.pem", false},
      {"CA file empty", {"leaf"}, "127.0.0.1", "empty.pem", false},
      {"CA file missing", {"leaf"}, "127.0.0.1", "missing.pem", false},
      {"empty host", {"leaf"}, "", "root.pem", false},
      {"empty chain", {}, "127.0.0.1", "root.pem", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> chain;
    for (const char* name : c.chain) chain.push_back(Der(name));
    EXPECT_EQ(ChainVerifiesAgainstFile(chain, c.host, P(c.ca_file)), c.accepted) << c.what;
  }
}

TEST_F(CertTrustTest, RejectsBytesThatAreNotOneCertificate) {
  const std::string good = Der("leaf");
  EXPECT_FALSE(ChainVerifiesAgainstFile({"not a certificate"}, "localhost", P("root.pem")));
  EXPECT_FALSE(ChainVerifiesAgainstFile({good + "x"}, "localhost", P("root.pem")));
  EXPECT_FALSE(
      ChainVerifiesAgainstFile({good.substr(0, good.size() / 2)}, "localhost", P("root.pem")));
}

TEST_F(CertTrustTest, TrustFileComesFromSslCertFile) {
  const std::vector<std::string> chain{Der("leaf")};
  ASSERT_EQ(::setenv("SSL_CERT_FILE", P("root.pem").c_str(), 1), 0);
  EXPECT_TRUE(ChainVerifiesAgainstTrustFile(chain, "127.0.0.1"));
  ASSERT_EQ(::setenv("SSL_CERT_FILE", P("other.pem").c_str(), 1), 0);
  EXPECT_FALSE(ChainVerifiesAgainstTrustFile(chain, "127.0.0.1"));
  ASSERT_EQ(::unsetenv("SSL_CERT_FILE"), 0);
  EXPECT_FALSE(ChainVerifiesAgainstTrustFile(chain, "127.0.0.1"));
}

}  // namespace
}  // namespace orv::desktop

// SPDX-License-Identifier: Apache-2.0
// Helpers for the orv-rasim tests: the tool's form encoding, reply splitting, and files and
// requests made with the openssl command (an independent implementation).
#ifndef ORV_TESTS_RASIM_RASIM_TEST_UTIL_H
#define ORV_TESTS_RASIM_RASIM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::testing {

using test_support::ReadFile;
using test_support::Split;
using test_support::WriteFile;

// UrlEncode percent-encodes every byte except ASCII letters, digits and "-_.~", as the tool does.
inline std::string UrlEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// Openssl runs the openssl command and fails the calling test when it does not succeed.
inline std::string Openssl(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult result = RunCommand(argv, input);
  if (result.exit_code != 0) {
    ADD_FAILURE() << "openssl " << args[0] << " failed: " << result.err;
  }
  return result.out;
}

// Base64 and Base64File give one line of Base64 without the line end openssl adds.
inline std::string Base64(const std::string& bytes) {
  std::string text = Openssl({"base64", "-A"}, bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::string Base64File(const std::filesystem::path& path) { return Base64(ReadFile(path)); }

// MakeCsr makes a key and a PKCS#10 request like the tool's: one commonName holding the account
// followed by ",OU=ORV,C=TW", signed with SHA-1. Returns the request as one-line Base64 of DER.
inline std::string MakeCsr(const std::filesystem::path& dir, const std::string& name,
                           const std::string& common_name, int bits = 2048) {
  auto key = dir / (name + ".key");
  auto der = dir / (name + ".csr.der");
  Openssl({"req", "-new", "-newkey", "rsa:" + std::to_string(bits), "-nodes", "-keyout",
           key.string(), "-subj", "/CN=" + common_name, "-sha1", "-outform", "DER", "-out",
           der.string()});
  return Base64File(der);
}

// MakeRsaKey writes a new 2048-bit RSA key to DIR/NAME.key and returns its path.
inline std::filesystem::path MakeRsaKey(const std::filesystem::path& dir, const std::string& name) {
  auto key = dir / (name + ".key");
  Openssl(
      {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key.string()});
  return key;
}

// CsrWithSubject makes a request for |key| with an openssl -subj text ("/CN=A/OU=B", "+" joins
// entries of one RDN). Returns the request as one-line Base64 of DER.
inline std::string CsrWithSubject(const std::filesystem::path& key, const std::string& subject) {
  return Base64(
      Openssl({"req", "-new", "-key", key.string(), "-subj", subject, "-sha1", "-outform", "DER"}));
}

// The tool's request bodies.
inline std::string ApplyBody(const std::string& account, const std::string& pid,
                             const std::string& csr_base64) {
  return "operation=applycert&rtnencoding=UTF-8&key1=" + account +
         "&admkey1=5917&queue=false&certtype=TWO_SIGN&email=&pid=" + pid +
         "&key=" + UrlEncode(csr_base64) + "&logmsg=";
}

inline std::string RenewBody(const std::string& account, const std::string& apply_id,
                             const std::string& csr_base64) {
  return "operation=renewcert&rtnencoding=UTF-8&key1=" + account + "&applyId=" + apply_id +
         "&certReq=" + UrlEncode(csr_base64) + "&&logmsg=";
}

inline std::string FetchBody(const std::string& apply_id) {
  return "operation=fetchcert&rtnencoding=UTF-8&appid=" + apply_id + "&format=X509&logmsg=";
}

inline std::string QueryBody(const std::string& account, const std::string& cn) {
  return "operation=querycert&key1=" + account +
         "&applyId=&certtype=&certstatus=0\n10\n12\n30\n31&serial=&email=&cn=" + cn +
         "&certhash=&rtnencoding=UTF-8&otherinfo=&logmsg=127.0.0.1";
}

}  // namespace orv::testing

#endif  // ORV_TESTS_RASIM_RASIM_TEST_UTIL_H

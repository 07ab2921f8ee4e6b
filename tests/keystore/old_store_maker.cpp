// SPDX-License-Identifier: Apache-2.0
// old_store_maker lays out a key store as the SoftHSM2-backed versions did, so that the checks can
// open it with the current code:
//
//   old_store_maker LAYOUT STORE_FOLDER PFX...
//
// LAYOUT is "tokens" (the first layout: "softhsm2.conf" names STORE_FOLDER/tokens),
// "tokens-no-config" (the same after a crash lost the configuration), or "generation"
// ("softhsm2.conf" names a generation folder STORE_FOLDER/tokens-XXXXXXXX). The token is labelled
// "ORV Cert Tool" with a random user PIN in STORE_FOLDER/user.pin, and each PKCS#12 file (password
// "pfx-pass") becomes an identity with the attributes those versions gave one: a 16-byte random
// CKA_ID shared by an extractable, non-sensitive RSA private key and the certificate, both
// labelled with the friendly name. "--key-pair LABEL" in place of a file adds a key pair as
// gen-csr made it (public and private key under one CKA_ID, no certificate). Prints one
// reference (hex) per item, in order.
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kLabel = "ORV Cert Tool";
constexpr const char* kPfxPassword = "pfx-pass";

using Bytes = std::vector<unsigned char>;

// std::exit does not unwind the stack, so no destructor of a local object runs: a failure halfway
// leaves the unfinished store folder on disk, and the caller has to go by the exit code 1.
[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "old_store_maker: %s\n", why.c_str());
  std::exit(1);
}

// The return value is printed in decimal, while PKCS#11 headers list the codes in hex:
// CKR_PIN_INCORRECT, 0xA0, shows as 160.
void Check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) Die(std::string(what) + " failed: " + std::to_string(rv));
}

Bytes RandomBytes(std::size_t n) {
  Bytes bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) Die("no random bytes");
  return bytes;
}

// Gives two lower-case digits a byte, high half first: 0xa5 becomes "a5", so a 16-byte ID makes a
// reference of 32 characters.
std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

void WritePrivate(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out || chmod(path.c_str(), 0600) != 0) Die("cannot write " + path);
}

// The folder is written just as the caller passed it, so a relative store path would be looked up
// from the working directory of whoever loads the module.
std::string ConfigText(const std::string& token_folder) {
  return "directories.tokendir = " + token_folder +
         "\n"
         "objectstore.backend = file\n"
         "objectstore.umask = 0077\n"
         "log.level = ERROR\n"
         "slots.removable = false\n";
}

// An attribute only points at its value and copies nothing, so what is passed here must stay alive
// and unmoved until the PKCS#11 call returns. This form is for fixed-size values, whose length is
// sizeof(T); the two overloads below point at the contents of a buffer or string instead, without
// a terminating zero.
template <typename T>
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, T* value) {
  return {type, value, sizeof(T)};
}
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, Bytes& value) {
  return {type, value.data(), static_cast<CK_ULONG>(value.size())};
}
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, std::string& value) {
  return {type, value.data(), static_cast<CK_ULONG>(value.size())};
}

// Because out starts as null, the i2d function allocates the buffer itself and returns its length.
// The bytes are copied out and the buffer goes back through OPENSSL_free.
template <typename F>
Bytes Der(F encode, const void* object) {
  unsigned char* out = nullptr;
  const int length = encode(const_cast<void*>(object), &out);
  if (length <= 0) Die("cannot encode");
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

// BN_bn2bin writes big-endian with no leading zeros, the form PKCS#11 expects for big integers.
// The exponent 65537 has 17 bits, so BN_num_bytes gives 3 and the result is 01 00 01.
Bytes BignumParam(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) Die(std::string("no RSA part ") + name);
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return bytes;
}

// Holds the loaded module and one read-write session, logged in as the user from the end of the
// constructor until destruction. SOFTHSM2_CONF must be set and its token folder must exist before
// construction, as the module reads its configuration while initialising.
class Token {
 public:
  explicit Token(const std::string& pin) : library_(dlopen(kModule, RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) Die(std::string("cannot load ") + kModule);
    auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
    if (get_list == nullptr) Die("no C_GetFunctionList");
    Check(get_list(&f_), "C_GetFunctionList");
    Check(f_->C_Initialize(nullptr), "C_Initialize");
    // The security officer PIN lives only in this constructor and is written nowhere; it is needed
    // just long enough to set the user PIN.
    const std::string so_pin = Hex(RandomBytes(16));
    const CK_SLOT_ID slot = FirstSlot();
    // PKCS#11 takes a token label as exactly 32 bytes, padded with spaces and not zero-terminated:
    // here 13 characters and 19 spaces.
    CK_UTF8CHAR label[32];
    std::fill(std::begin(label), std::end(label), ' ');
    std::copy(kLabel, kLabel + std::char_traits<char>::length(kLabel), label);
    std::string so = so_pin;
    Check(f_->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR*>(so.data()), so.size(), label),
          "C_InitToken");
    // The slot is looked up again because SoftHSM2 moves a token to another slot number once it is
    // initialised, so the ID used above may no longer be the right one.
    const CK_SLOT_ID token = FirstSlotWithToken();
    Check(
        f_->C_OpenSession(token, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_),
        "C_OpenSession");
    // Only the security officer may set the first user PIN, so this login comes before C_InitPIN.
    // The logout after it is needed too, since a token refuses a second kind of user while one is
    // logged in. Private objects can be created only after the user login at the end.
    Check(f_->C_Login(session_, CKU_SO, reinterpret_cast<CK_UTF8CHAR*>(so.data()), so.size()),
          "SO login");
    std::string user = pin;
    Check(f_->C_InitPIN(session_, reinterpret_cast<CK_UTF8CHAR*>(user.data()), user.size()),
          "C_InitPIN");
    Check(f_->C_Logout(session_), "C_Logout");
    Check(f_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(user.data()), user.size()),
          "user login");
  }
  ~Token() {
    // The order matters: f_ points into the library, so it must not be used after dlclose.
    f_->C_CloseSession(session_);
    f_->C_Finalize(nullptr);
    dlclose(library_);
  }
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  // Stores the key, then the certificate, under one fresh ID, which is what links the two and what
  // the caller prints as the reference. The label is taken by value because Attr needs writable
  // storage.
  Bytes AddIdentity(EVP_PKEY* key, X509* cert, std::string label) {
    Bytes id = RandomBytes(16);
    CreatePrivateKey(key, id, label);
    CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE cert_type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    Bytes der = Der(reinterpret_cast<int (*)(void*, unsigned char**)>(i2d_X509), cert);
    Bytes subject = Der(reinterpret_cast<int (*)(void*, unsigned char**)>(i2d_X509_NAME),
                        X509_get_subject_name(cert));
    Bytes issuer = Der(reinterpret_cast<int (*)(void*, unsigned char**)>(i2d_X509_NAME),
                       X509_get_issuer_name(cert));
    // PKCS#11 wants the serial number as a whole DER INTEGER, tag and length included: serial 5 is
    // 02 01 05.
    Bytes serial = Der(reinterpret_cast<int (*)(void*, unsigned char**)>(i2d_ASN1_INTEGER),
                       X509_get0_serialNumber(cert));
    // CKA_TOKEN makes the object persistent; without it the certificate would vanish when the
    // session closes.
    std::vector<CK_ATTRIBUTE> attributes = {
        Attr(CKA_CLASS, &cert_class), Attr(CKA_CERTIFICATE_TYPE, &cert_type),
        Attr(CKA_TOKEN, &yes),        Attr(CKA_ID, id),
        Attr(CKA_LABEL, label),       Attr(CKA_SUBJECT, subject),
        Attr(CKA_ISSUER, issuer),     Attr(CKA_SERIAL_NUMBER, serial),
        Attr(CKA_VALUE, der)};
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    Check(f_->C_CreateObject(session_, attributes.data(), attributes.size(), &object),
          "certificate C_CreateObject");
    return id;
  }

  // The pair is generated inside the token, and both templates carry the same ID, so the one
  // returned reference stands for both halves.
  Bytes AddKeyPair(std::string label) {
    Bytes id = RandomBytes(16);
    std::string private_label = label;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ULONG bits = 2048;
    // Big-endian 1 * 65536 + 0 * 256 + 1 = 65537.
    CK_BYTE exponent[] = {1, 0, 1};
    CK_ATTRIBUTE public_template[] = {Attr(CKA_TOKEN, &yes),
                                      Attr(CKA_VERIFY, &yes),
                                      Attr(CKA_ENCRYPT, &yes),
                                      Attr(CKA_MODULUS_BITS, &bits),
                                      {CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)},
                                      Attr(CKA_ID, id),
                                      Attr(CKA_LABEL, label)};
    CK_ATTRIBUTE private_template[] = {Attr(CKA_TOKEN, &yes),    Attr(CKA_PRIVATE, &yes),
                                       Attr(CKA_SIGN, &yes),     Attr(CKA_DECRYPT, &yes),
                                       Attr(CKA_SENSITIVE, &no), Attr(CKA_EXTRACTABLE, &yes),
                                       Attr(CKA_ID, id),         Attr(CKA_LABEL, private_label)};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE public_key = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE private_key = CK_INVALID_HANDLE;
    Check(f_->C_GenerateKeyPair(session_, &mechanism, public_template, std::size(public_template),
                                private_template, std::size(private_template), &public_key,
                                &private_key),
          "C_GenerateKeyPair");
    return id;
  }

 private:
  CK_SLOT_ID FirstSlot() { return Slots(CK_FALSE).at(0); }
  CK_SLOT_ID FirstSlotWithToken() { return Slots(CK_TRUE).at(0); }
  // Asks twice, first with a null list for the count and then for the IDs, and trims the list if
  // the second answer is shorter. An empty list ends the program, so at(0) in the callers has an
  // element to return.
  std::vector<CK_SLOT_ID> Slots(CK_BBOOL with_token) {
    CK_ULONG count = 0;
    Check(f_->C_GetSlotList(with_token, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    Check(f_->C_GetSlotList(with_token, slots.data(), &count), "C_GetSlotList");
    slots.resize(count);
    if (slots.empty()) Die("no slot");
    return slots;
  }

  void CreatePrivateKey(EVP_PKEY* key, Bytes& id, std::string label) {
    // parts and types are parallel arrays: the loop below gives the value of parts[i] the
    // attribute types[i], so an entry added or moved in one must be changed in the other.
    const char* parts[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                           OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                           OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS,    CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
                                       CKA_PRIME_1,    CKA_PRIME_2,         CKA_EXPONENT_1,
                                       CKA_EXPONENT_2, CKA_COEFFICIENT};
    // Filled completely before any attribute points into it, and kept until C_CreateObject
    // returns.
    std::vector<Bytes> values;
    for (const char* part : parts) values.push_back(BignumParam(key, part));
    CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
    CK_KEY_TYPE key_type = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // Both CKA_SENSITIVE false and CKA_EXTRACTABLE true are needed for the private values to be
    // readable from the token later.
    std::vector<CK_ATTRIBUTE> attributes = {
        Attr(CKA_CLASS, &key_class), Attr(CKA_KEY_TYPE, &key_type), Attr(CKA_TOKEN, &yes),
        Attr(CKA_PRIVATE, &yes),     Attr(CKA_SIGN, &yes),          Attr(CKA_DECRYPT, &yes),
        Attr(CKA_SENSITIVE, &no),    Attr(CKA_EXTRACTABLE, &yes),   Attr(CKA_ID, id),
        Attr(CKA_LABEL, label)};
    for (std::size_t i = 0; i < values.size(); ++i) attributes.push_back(Attr(types[i], values[i]));
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    Check(f_->C_CreateObject(session_, attributes.data(), attributes.size(), &object),
          "key C_CreateObject");
  }

  void* library_;
  CK_FUNCTION_LIST* f_ = nullptr;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};

// Owns the key and certificate that ReadPfx puts in; both free functions accept null, so an
// unfilled one can be destroyed too.
struct Pkcs12Contents {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string name;
  ~Pkcs12Contents() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
};

void ReadPfx(const std::string& path, Pkcs12Contents* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Die("cannot open " + path);
  PKCS12* p12 = d2i_PKCS12_fp(file, nullptr);
  std::fclose(file);
  // A file that does not parse leaves p12 null and skips PKCS12_parse; a wrong password fails in
  // it. The null last argument means further certificates in the file are not returned.
  if (p12 == nullptr || PKCS12_parse(p12, kPfxPassword, &out->key, &out->cert, nullptr) != 1) {
    Die("cannot read " + path);
  }
  PKCS12_free(p12);
  int length = 0;
  // PKCS12_parse keeps the friendly name as the certificate's alias. The certificate owns those
  // bytes, so they are copied by length; a file without a name gives an empty label.
  const unsigned char* alias = X509_alias_get0(out->cert, &length);
  out->name = alias != nullptr ? std::string(reinterpret_cast<const char*>(alias),
                                             static_cast<std::size_t>(length))
                               : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: old_store_maker tokens|tokens-no-config|generation STORE [PFX...]");
  const std::string layout = argv[1];
  const std::string store = argv[2];
  // mkdir fails on a folder that already exists, so an existing store is not written into.
  if (mkdir(store.c_str(), 0700) != 0) Die("cannot make " + store);
  // Four random bytes give the eight digits of the suffix: 0a 1b 2c 3d makes tokens-0a1b2c3d.
  const std::string token_folder =
      layout == "generation" ? store + "/tokens-" + Hex(RandomBytes(4)) : store + "/tokens";
  if (mkdir(token_folder.c_str(), 0700) != 0) Die("cannot make " + token_folder);
  const std::string config = store + "/softhsm2.conf";
  // Written for "tokens-no-config" as well, because the module needs it to make the token; it is
  // removed once the token is closed.
  WritePrivate(config, ConfigText(token_folder));
  const std::string pin = Hex(RandomBytes(16));
  // The newline is only in the file; the token's PIN is the 32 digits alone.
  WritePrivate(store + "/user.pin", pin + "\n");
  setenv("SOFTHSM2_CONF", config.c_str(), 1);
  std::vector<std::string> references;
  {
    // The inner block closes the session and unloads the module before the configuration is
    // removed.
    Token token(pin);
    for (int i = 3; i < argc; ++i) {
      // The label is consumed along with the option: "a.pfx --key-pair x" gives two references,
      // not three. As the last argument, with no label after it, "--key-pair" is taken as a file
      // name.
      if (std::string(argv[i]) == "--key-pair" && i + 1 < argc) {
        references.push_back(Hex(token.AddKeyPair(argv[++i])));
        continue;
      }
      Pkcs12Contents contents;
      ReadPfx(argv[i], &contents);
      references.push_back(Hex(token.AddIdentity(contents.key, contents.cert, contents.name)));
    }
  }
  if (layout == "tokens-no-config") unlink(config.c_str());
  // Printed only after every item is stored, so a failed run puts no references on standard
  // output.
  for (const std::string& reference : references) std::printf("%s\n", reference.c_str());
  return 0;
}

#include "usage.h"

namespace tqcrypt {

const char* const kUsage = R"(Usage: tqcrypt COMMAND [OPTIONS]

The command-line front end of the TQCryptoLib crypto library.

Commands:
  base64 encode|decode [--in FILE] [--out FILE]
      Base64-encode or decode bytes exactly as the library does (standard alphabet, "="
      padding, one line, no line break added). Reads standard input and writes standard
      output unless FILEs are given.

  gen-csr --bits N --subject TEXT [--digest N] --pass SRC --key-out FILE --csr-out FILE
      Make a new RSA key of N bits (512 to 16384, a multiple of 512) and a PKCS#10 request for
      it. The key file receives the key as PEM text encrypted under the password, the request
      file the Base64 text of the request's DER.

  csr --key FILE --pass SRC --subject TEXT [--digest N] --csr-out FILE
      Make a PKCS#10 request with an existing PEM key, read with the password.

  pkcs12-export --key FILE --key-pass SRC --cert FILE --pfx-pass SRC --out FILE
      Write a PKCS#12 (PFX) file from a PEM key and its certificate (Base64 text, PEM or DER).

  pkcs12-import --in FILE --pfx-pass SRC [--key-pass SRC] --key-out FILE --cert-out FILE
      Read a PKCS#12 file: the key is written as PEM text encrypted under the key password
      (the PFX password when --key-pass is left out), the certificate as Base64 text.

  cert-info --in FILE [--field NAME]
      Show the fields of a certificate (DER, PEM or Base64 text). With --field, print exactly
      that field's text followed by one line feed; NAME is one of serial, notBefore, notAfter,
      subject, issuer, keySize, signatureAlgorithm. Without it, print every field as
      "name: value", one per line, with the entries of a name joined by ", ".

  pkcs12-info --in FILE --pfx-pass SRC
      Say what a PKCS#12 file holds and why it does not open with the password, for the
      support desk, as "name: value" lines in this order: format, mac (digest and iterations),
      password (whether it verifies the MAC, and for a non-ASCII password in which form: the
      widened-bytes form this library writes, or the UTF-16 form of most other tools; the
      PBES2 parts always take the password's UTF-8 bytes), safes (their count), then one line
      per safe (safe N: plain, or encrypted with SCHEME and CIPHER; then its bags, or "not
      opened"), per key (key N: ...) and per certificate (certificate N: SUBJECT, ...). The
      last line is "result: opens" with exit status 0, or "result: does not open, " with the
      REASON and the code as (error CODE NAME), exit status 1 and "error CODE NAME" on
      standard error. REASON is one of: wrong password; damaged MAC; the file has no MAC;
      damaged structure; unsupported algorithm; a safe or the key bag does not open; no
      private key; no certificate with a localKeyId.

  sign --key FILE --pass SRC --cert FILE --in FILE [--detached] [--digest NAME] --out FILE
      Sign the input with the PEM key and write the Base64 text of a PKCS#7 SignedData
      holding the signature, the certificate (DER, PEM or Base64 text) and, unless
      --detached, the input. NAME is one of md5, sha1 (the default), sha224, sha256, sha384,
      sha512.

  envelope --cert FILE --in FILE [--cipher NAME] --out FILE
      Encrypt the input for the holder of the certificate and write the Base64 text of a
      PKCS#7 EnvelopedData. NAME is one of des-ede3-cbc, aes-128-cbc (the default),
      aes-192-cbc, aes-256-cbc.

  open-envelope --key FILE --pass SRC [--cert FILE] --in FILE --out FILE
      Open the Base64 text of an EnvelopedData with the PEM key (and the recipient named by
      the certificate, when given) and write the data, with mode 0600.

  aes-encrypt --key HEX --iv HEX --in FILE --out FILE
  aes-decrypt --key HEX --iv HEX --in FILE --out FILE
      AES in CBC mode with PKCS#7 padding, raw bytes in and out; the decrypted file gets mode
      0600. The key has 16, 24 or 32 bytes, the IV 16, each as hexadecimal digits; either may
      instead be a source (env:NAME, file:PATH, stdin) holding the digits, which keeps a key
      off the command line, where other users can see it.

  pbkdf2 --pass SRC --salt HEX --iter N --key-len N --iv-len N
      Derive a key and an IV with PBKDF2-HMAC-SHA1 and print each in lower-case hexadecimal
      on a line of its own (an empty line for a length of 0). N iterations from 1 to
      16777216; key and IV lengths from 0 to 1024 bytes, together from 1 to 1024.

  keystore import --in FILE --pfx-pass SRC [--seal-pass SRC]
  keystore cert --id HEX [--seal-pass SRC] --out FILE
  keystore sign --id HEX --in FILE --out FILE
  keystore gen-csr --bits N --subject TEXT [--digest N] --pass SRC --csr-out FILE
  keystore list
      Work on the key store (a PKCS#11 token; see the README for its settings). import adds
      the identity of a PKCS#12 file and prints its key ID in hexadecimal (sealed under the
      seal password when one is given; the same file always gives the same reference). cert
      writes the DER certificate of the identity a key ID names. sign writes the PKCS#1 v1.5
      SHA-1 signature of the input made with the key of a bare reference. gen-csr makes a key
      pair in the store, prints the key ID sealed under the password and writes the request's
      Base64 text. list prints one line per item: reference, kind (identity, key or
      certificate), label and the certificate's subject, separated by tabs.

Subject TEXT: one key=value entry per line (CN, OU, O, L, ST, C, emailAddress, ...). Entries are
separated by line feeds; the two characters \n in the argument count as a line feed too, so
--subject 'CN=Alice\nOU=Sales\nC=TW' gives three entries. Commas are part of a value.

Digest N: 1 MD5, 2 SHA-1, 3 SHA-224, 4 SHA-256 (the default), 5 SHA-384, 6 SHA-512.

Password sources (SRC); a password is never taken from the command line itself:
  env:NAME    the value of the environment variable NAME
  file:PATH   the first line of the file PATH
  stdin       the next line of standard input; when two passwords come from stdin, the
              first line is the one listed first in the command's usage above
A line ends at a line feed; a carriage return before it is dropped.

Files holding private keys (key files and PKCS#12 files) and decrypted data are created with
mode 0600.

Exit status:
  0  success
  1  the library reported a failure, printed to standard error as "error CODE NAME"
     (for example "error 5071 TQ_ERR_WRONG_PASSWORD"), or a file or password could not be
     read or written; "error 5004 TQ_ERR_NO_CIPHER" with PKCS#12 files means that OpenSSL's
     legacy provider could not be loaded, and the next line says from where
  2  usage error
)";

}  // namespace tqcrypt

// SPDX-License-Identifier: Apache-2.0
// The upload endpoint "/APRAWEB/apupload.jsp": a customer hands in the PFX file for the mobile
// app, with a PKCS#7 signature over the current time text made with the key inside it.
//
// The PFX arrives without its password, so its certificate (in the encrypted safe) cannot be
// read. The check that it belongs to the account goes through the signature instead: the signer
// certificate must be one this service issued to the account, the signature must verify with
// it over the time text sent along, and the PFX's readable localKeyId (the SHA-1 of its
// certificate) must name that same certificate.
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <regex>

#include "rasim/ossl.h"
#include "rasim/records.h"
#include "rasim/service.h"

namespace orv::rasim {

namespace {

struct Pkcs7StackDeleter {
  void operator()(STACK_OF(PKCS7) * stack) const { sk_PKCS7_pop_free(stack, PKCS7_free); }
};
struct SafeBagStackDeleter {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * stack) const {
    sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free);
  }
};
struct SignerStackDeleter {
  // PKCS7_get0_signers hands out a stack that borrows its certificates.
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

HttpAnswer Text(int code, const std::string& message) {
  HttpAnswer answer;
  answer.body = ErrorReply(code, message);
  return answer;
}

// The tool writes the time as "MM/DD HH:MM:SS YYYY".
bool IsSigningTimeText(const std::string& text) {
  static const std::regex kPattern(R"(\d{2}/\d{2} \d{2}:\d{2}:\d{2} \d{4})");
  return std::regex_match(text, kPattern);
}

// SignedContent verifies the SignedData's signature with the certificate it carries and
// returns the signer certificate and the signed bytes. Trust in the certificate is decided by
// the caller against the service's own records.
bool VerifySignedData(PKCS7* signed_data, X509*& signer, std::string& content) {
  if (!PKCS7_type_is_signed(signed_data) || PKCS7_get_detached(signed_data) != 0) {
    return false;
  }
  std::unique_ptr<STACK_OF(X509), SignerStackDeleter> signers(
      PKCS7_get0_signers(signed_data, nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  signer = sk_X509_value(signers.get(), 0);
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out ||
      PKCS7_verify(signed_data, nullptr, nullptr, nullptr, out.get(), PKCS7_NOVERIFY) != 1) {
    ERR_clear_error();
    return false;
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  content.assign(data ? data : "", length > 0 ? static_cast<size_t>(length) : 0);
  return true;
}

// PfxNamesCertificate looks through the PFX's unencrypted safes for a localKeyId equal to the
// SHA-1 of |certificate_der| or for that certificate itself.
bool PfxNamesCertificate(PKCS12* pfx, const Bytes& certificate_der) {
  std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter> safes(PKCS12_unpack_authsafes(pfx));
  if (!safes) {
    ERR_clear_error();
    return false;
  }
  const Bytes key_id = Sha1(certificate_der);
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    if (!PKCS7_type_is_data(safe)) continue;
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagStackDeleter> bags(PKCS12_unpack_p7data(safe));
    if (!bags) continue;
    for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
      const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
      if (id && id->type == V_ASN1_OCTET_STRING) {
        const ASN1_OCTET_STRING* octets = id->value.octet_string;
        const unsigned char* bytes = ASN1_STRING_get0_data(octets);
        if (Bytes(bytes, bytes + ASN1_STRING_length(octets)) == key_id) return true;
      }
      if (PKCS12_SAFEBAG_get_nid(bag) == NID_certBag &&
          PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
        X509Ptr certificate(PKCS12_SAFEBAG_get1_cert(bag));
        if (certificate && CertificateDer(certificate.get()) == certificate_der) return true;
      }
    }
  }
  ERR_clear_error();
  return false;
}

}  // namespace

HttpAnswer RaService::Upload(const std::string& body) {
  auto form = Form::Parse(body);
  if (!form) return Text(code::kMalformedForm, "憑證上傳失敗：表單格式錯誤");
  if (auto fault = store_.TakeFault("upload")) return Text(fault->code, fault->message);
  for (const char* name : {"pkcs7signature", "time", "pfx", "pid"}) {
    if (form->Get(name).empty()) {
      return Text(code::kUploadMalformed, std::string("憑證上傳失敗：缺少欄位 ") + name);
    }
  }
  auto account = NormalizeAccount(form->Get("pid"));
  if (!account) return Text(code::kUploadMalformed, "憑證上傳失敗：帳號格式不正確");

  Bytes signature_der;
  Bytes pfx_der;
  if (!DecodeBase64(form->Get("pkcs7signature"), signature_der) ||
      !DecodeBase64(form->Get("pfx"), pfx_der)) {
    return Text(code::kUploadMalformed, "憑證上傳失敗：資料不是正確的 Base64 編碼");
  }
  const unsigned char* cursor = signature_der.data();
  Pkcs7Ptr signed_data(d2i_PKCS7(nullptr, &cursor, static_cast<long>(signature_der.size())));
  cursor = pfx_der.data();
  Pkcs12Ptr pfx(d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx_der.size())));
  ERR_clear_error();
  if (!signed_data) return Text(code::kUploadMalformed, "憑證上傳失敗：簽章資料無法解讀");
  if (!pfx) return Text(code::kUploadMalformed, "憑證上傳失敗：憑證檔不是 PKCS#12 格式");

  X509* signer = nullptr;
  std::string signed_time;
  if (!VerifySignedData(signed_data.get(), signer, signed_time)) {
    return Text(code::kUploadBadSignature, "憑證上傳失敗：簽章驗證失敗");
  }
  const std::string time_text = form->Get("time");
  if (signed_time != time_text || !IsSigningTimeText(time_text)) {
    return Text(code::kUploadTimeMismatch, "憑證上傳失敗：簽章內容與時間不符");
  }
  const Bytes signer_der = CertificateDer(signer);
  std::optional<CertRow> issued;
  for (CertRow& row : store_.CertificatesOf(*account)) {
    if (row.kind == CertKind::kAccount && row.der == signer_der) issued = std::move(row);
  }
  if (!issued) return Text(code::kUploadNotAccountCertificate, "憑證上傳失敗：憑證不屬於此帳號");
  int status = StatusCode(*issued, Now());
  if (status != kStatusValid && status != kStatusExpiring) {
    return Text(code::kUploadCertificateNotValid,
                "憑證上傳失敗：憑證狀態為 " + std::to_string(status) + "，不是有效憑證");
  }
  if (!PfxNamesCertificate(pfx.get(), signer_der)) {
    return Text(code::kUploadPfxMismatch, "憑證上傳失敗：憑證檔與簽章憑證不符");
  }
  if (!store_.AddUpload(*account, issued->serial, time_text, pfx_der, Now())) {
    return Text(code::kInternal, "憑證上傳失敗：系統忙碌中，請稍後再試");
  }
  return Text(code::kOk, "憑證上傳成功");
}

}  // namespace orv::rasim

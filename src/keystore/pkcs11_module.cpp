// SPDX-License-Identifier: Apache-2.0
#include "keystore/pkcs11_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "TQCryptoLib.h"

namespace tq::keystore {
namespace {

// Token labels are blank-padded to 32 bytes.
std::string TrimmedLabel(const CK_UTF8CHAR (&label)[32]) {
  std::string text(reinterpret_cast<const char*>(label), sizeof(label));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<CK_SLOT_ID> SlotsWithToken(CK_FUNCTION_LIST* f) {
  CK_ULONG count = 0;
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
    return {};
  }
  std::vector<CK_SLOT_ID> slots(count);
  if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) {
    return {};
  }
  slots.resize(count);
  return slots;
}

// NSS's vendor results for a database that cannot be opened.
constexpr CK_RV kNssCertDbFailed = CKR_VENDOR_DEFINED | 0x4E534351;
constexpr CK_RV kNssKeyDbFailed = CKR_VENDOR_DEFINED | 0x4E534352;

// The module stays mapped after dlclose: modules commonly register process-exit handlers that
// would otherwise point into unmapped code.
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

}  // namespace

int StatusFromCkr(CK_RV rv) {
  switch (rv) {
    case CKR_OK:
      return 0;
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
    case CKR_PIN_LOCKED:
    case CKR_PIN_EXPIRED:
    case CKR_USER_NOT_LOGGED_IN:
    case CKR_USER_PIN_NOT_INITIALIZED:
      return TQ_KEYSTORE_AUTH_FAILED;
    case CKR_ARGUMENTS_BAD:
    case CKR_ATTRIBUTE_VALUE_INVALID:
    case CKR_ATTRIBUTE_TYPE_INVALID:
    case CKR_TEMPLATE_INCOMPLETE:
    case CKR_TEMPLATE_INCONSISTENT:
    case CKR_KEY_SIZE_RANGE:
    case CKR_MECHANISM_PARAM_INVALID:
    case CKR_DATA_LEN_RANGE:
    case CKR_KEY_TYPE_INCONSISTENT:
      return TQ_KEYSTORE_PARAM;
    case CKR_OBJECT_HANDLE_INVALID:
    case CKR_KEY_HANDLE_INVALID:
      return TQ_KEYSTORE_NOT_FOUND;
    case CKR_ATTRIBUTE_SENSITIVE:
    case CKR_KEY_UNEXTRACTABLE:
      return TQ_KEYSTORE_NOT_EXPORTABLE;
    case CKR_DEVICE_ERROR:
    case CKR_TOKEN_WRITE_PROTECTED:
    case kNssCertDbFailed:
    case kNssKeyDbFailed:
      return TQ_KEYSTORE_FILE_ERROR;
    case CKR_DEVICE_MEMORY:
      return TQ_KEYSTORE_NO_SPACE;
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_DEVICE_REMOVED:
    case CKR_SLOT_ID_INVALID:
      return TQ_KEYSTORE_UNAVAILABLE;
    default:
      return TQ_KEYSTORE_FAILED;
  }
}

Pkcs11Module::~Pkcs11Module() {
  functions_->C_Finalize(nullptr);
  dlclose(library_);
}

int Pkcs11Module::Load(const std::string& path, const std::string& parameters,
                       std::unique_ptr<Pkcs11Module>* out) {
  void* library = dlopen(path.c_str(), kDlopenFlags);
  if (library == nullptr) {
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  if (get_list == nullptr || get_list(&functions) != CKR_OK || functions == nullptr) {
    dlclose(library);
    return TQ_KEYSTORE_UNAVAILABLE;
  }
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  std::string reserved = parameters;
  if (!reserved.empty()) {
    args.pReserved = reserved.data();
  }
  if (const CK_RV rv = functions->C_Initialize(&args); rv != CKR_OK) {
    dlclose(library);
    // Another part of this process has the module in use.
    return rv == CKR_CRYPTOKI_ALREADY_INITIALIZED ? TQ_KEYSTORE_UNAVAILABLE : StatusFromCkr(rv);
  }
  out->reset(new Pkcs11Module(library, functions));
  return 0;
}

std::optional<CK_SLOT_ID> Pkcs11Module::FindToken(const std::string& label, bool any_state) const {
  for (const CK_SLOT_ID slot : SlotsWithToken(functions_)) {
    CK_TOKEN_INFO info{};
    if (functions_->C_GetTokenInfo(slot, &info) == CKR_OK &&
        (any_state || (info.flags & CKF_TOKEN_INITIALIZED) != 0) &&
        TrimmedLabel(info.label) == label) {
      return slot;
    }
  }
  return std::nullopt;
}

CK_FLAGS Pkcs11Module::TokenFlags(CK_SLOT_ID slot) const {
  CK_TOKEN_INFO info{};
  return functions_->C_GetTokenInfo(slot, &info) == CKR_OK ? info.flags : 0;
}

Pkcs11Session::~Pkcs11Session() {
  if (logged_in_) {
    functions_->C_Logout(handle_);
  }
  functions_->C_CloseSession(handle_);
}

int Pkcs11Session::Open(const Pkcs11Module& module, CK_SLOT_ID slot, CK_USER_TYPE user,
                        const std::string& pin, std::unique_ptr<Pkcs11Session>* out) {
  CK_FUNCTION_LIST* f = module.functions();
  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  if (const CK_RV rv =
          f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle);
      rv != CKR_OK) {
    return StatusFromCkr(rv);
  }
  std::unique_ptr<Pkcs11Session> session(new Pkcs11Session(f, handle));
  std::vector<CK_UTF8CHAR> pin_bytes(pin.begin(), pin.end());
  const CK_RV rv = f->C_Login(handle, user, pin_bytes.data(), pin_bytes.size());
  std::fill(pin_bytes.begin(), pin_bytes.end(), 0);
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    return StatusFromCkr(rv);
  }
  session->logged_in_ = rv == CKR_OK;
  *out = std::move(session);
  return 0;
}

}  // namespace tq::keystore

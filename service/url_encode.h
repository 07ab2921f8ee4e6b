// SPDX-License-Identifier: Apache-2.0
// The old name of the form-value encoding (base/percent_encoding.h), kept until its last users
// call PercentEncode themselves.
#ifndef ORV_SERVICE_URL_ENCODE_H
#define ORV_SERVICE_URL_ENCODE_H

#include <string>
#include <string_view>

#include "base/percent_encoding.h"

namespace orv::service {

// urlEncode is PercentEncode(value): every byte but the unreserved ones as "%XX".
inline std::string urlEncode(std::string_view value) { return base::PercentEncode(value); }

}  // namespace orv::service

#endif  // ORV_SERVICE_URL_ENCODE_H

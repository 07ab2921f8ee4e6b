// SPDX-License-Identifier: Apache-2.0
// The routes of orv-rasim's HTTPS server: the service's endpoints, its pages and the answers to
// everything else. Every request body is read through one bounded reader.
#ifndef ORV_RASIM_ROUTES_H
#define ORV_RASIM_ROUTES_H

#include <httplib.h>

#include "rasim/service.h"

namespace orv::rasim {

// InstallRoutes routes the endpoints of |server| to |service|, which must outlive it.
void InstallRoutes(httplib::SSLServer& server, RaService& service);

// RefuseStrayChunkedBody answers 400 to a chunked body sent with a method that takes none: the
// HTTP library would read it whole, or take it for the next request. It returns whether it did.
bool RefuseStrayChunkedBody(const httplib::Request& request, httplib::Response& response);

}  // namespace orv::rasim

#endif  // ORV_RASIM_ROUTES_H

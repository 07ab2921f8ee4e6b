// SPDX-License-Identifier: Apache-2.0
// The web pages the tool shows or links to: the announcements, the FAQ and the start page of
// the RA web site. Small static pages in Traditional Chinese.
#ifndef ORV_RASIM_PAGES_H
#define ORV_RASIM_PAGES_H

#include <string>

namespace orv::rasim {

inline constexpr const char* kNewsPath = "/APRAWEB/SystemNews_AP.jsp";
inline constexpr const char* kFaqPath = "/APRAWEB/FAQ.jsp";
inline constexpr const char* kStartPath = "/RAWEB/index.jsp";
inline constexpr const char* kVersionPath = "/APRAWEB/MacAPInfo.jsp";
inline constexpr const char* kProxyPath = "/APRAWEB/proxy.jsp";
inline constexpr const char* kUploadPath = "/APRAWEB/apupload.jsp";

std::string NewsPage();
std::string FaqPage();
std::string StartPage(const std::string& tool_version);
std::string NotFoundPage();

}  // namespace orv::rasim

#endif  // ORV_RASIM_PAGES_H

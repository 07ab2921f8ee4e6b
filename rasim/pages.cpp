// SPDX-License-Identifier: Apache-2.0
#include "rasim/pages.h"

#include "rasim/service.h"

namespace orv::rasim {

namespace {

std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"zh-Hant-TW\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title +
         "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;line-height:1.6;color:#222}\n"
         "h1{font-size:1.4em;border-bottom:2px solid #b22;padding-bottom:.3em}\n"
         "dt{font-weight:bold;margin-top:1em}li{margin:.4em 0}\n"
         ".date{color:#666;margin-right:1em}\n</style>\n</head>\n<body>\n" +
         body + "\n</body>\n</html>\n";
}

}  // namespace

std::string NewsPage() {
  return Page("系統公告",
              "<h1>系統公告</h1>\n<ul>\n"
              "<li><span "
              "class=\"date\">2026/12/01</"
              "span>本機測試憑證服務已啟用，所核發之憑證僅供開發與展示使用。</li>\n"
              "<li><span class=\"date\">2026/11/15</span>憑證到期前 30 "
              "天內可於「憑證查詢／申請／更新」頁面辦理更新。</li>\n"
              "<li><span "
              "class=\"date\">2026/11/01</"
              "span>行動下單憑證可於「行動憑證上傳」頁面上傳，上傳前請確認憑證密碼。</li>\n"
              "</ul>");
}

std::string FaqPage() {
  return Page(
      "常見問題",
      "<h1>常見問題</h1>\n<dl>\n"
      "<dt>Q1：如何申請憑證？</dt>\n"
      "<dd>"
      "登入後於「憑證查詢／申請／更新」頁面按「申請」，同意申請同意書後選擇憑證存放資料夾並設定憑證"
      "密碼，"
      "系統將於本機產生金鑰並向憑證中心申請憑證。</dd>\n"
      "<dt>Q2：申請後未取得憑證檔怎麼辦？</dt>\n"
      "<dd>"
      "若申請過程中斷，請於「憑證補發」頁面按「憑證補發」，輸入申請時設定的憑證密碼即可重新下載。</"
      "dd>\n"
      "<dt>Q3：憑證即將到期如何更新？</dt>\n"
      "<dd>憑證到期前 30 "
      "天內，「憑證查詢／申請／更新」頁面的按鈕會顯示「更新」，請選擇原憑證檔並輸入密碼後辦理。</"
      "dd>\n"
      "<dt>Q4：忘記憑證密碼怎麼辦？</dt>\n"
      "<dd>憑證密碼無法查詢，請重新申請憑證。</dd>\n"
      "<dt>Q5：如何變更憑證密碼？</dt>\n"
      "<dd>請使用「變更憑證密碼」功能，輸入原密碼與新密碼。</dd>\n"
      "</dl>");
}

std::string StartPage(const std::string& tool_version) {
  return Page("ORV 憑證服務",
              "<h1>ORV 證券憑證服務</h1>\n"
              "<p>歡迎使用 ORV 證券憑證服務。請下載並安裝最新版憑證工具（版本 " +
                  tool_version +
                  "），以申請、更新及管理您的電子交易憑證。</p>\n"
                  "<ul>\n<li><a href=\"/APRAWEB/SystemNews_AP.jsp\">系統公告</a></li>\n"
                  "<li><a href=\"/APRAWEB/FAQ.jsp\">常見問題</a></li>\n</ul>");
}

std::string NotFoundPage() {
  return Page("找不到網頁", "<h1>找不到網頁</h1>\n<p>您要求的網頁不存在。</p>");
}

HttpAnswer RaService::VersionInfo() {
  HttpAnswer answer;
  if (auto fault = store_.TakeFault("version")) {
    // A version fault replaces the whole text, so an outdated build or a broken reply can be
    // shown: the fault's message is sent as it stands.
    answer.body = fault->message;
    return answer;
  }
  answer.body = settings_.tool_version + "," + settings_.faq_url;
  return answer;
}

}  // namespace orv::rasim

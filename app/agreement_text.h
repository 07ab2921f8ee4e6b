// SPDX-License-Identifier: Apache-2.0
// The application agreement the customer accepts before a certificate is applied for.
#ifndef ORV_APP_AGREEMENT_TEXT_H
#define ORV_APP_AGREEMENT_TEXT_H

#include <string>

#include "app/translation.h"

namespace orv::app {

inline constexpr TextId kAgreementTitle = MarkText("Agreement", "ORV證劵CA憑證申請同意書");

// One text per paragraph, so a translator works on one clause at a time.
inline constexpr TextId kAgreementParagraphs[] = {
    MarkText("Agreement",
             "立同意書人（以下簡稱「申請人」）向ORV證劵股份有限公司（以下簡稱「本公司」）申請電子交"
             "易憑證（以下簡稱「憑證」），茲同意遵守下列條款："),
    MarkText("Agreement",
             "一、憑證用途\n憑證僅供申請人本人於本公司之電子下單、行動下單及相關網路服務中，作為身"
             "分識別與交易指令簽章之用，不得移作他用，亦不得轉讓、出借或交付他人使用。"),
    MarkText(
        "Agreement",
        "二、金鑰之產生與保管\n憑證之私密金鑰於申請人之電腦上產生，並以申請人自行設定之憑證密碼加密"
        "保存於申請人指定之資料夾，本公司不保存亦無從取得申請人之私密金鑰或憑證密碼。申請人應妥善保"
        "管憑證檔案及憑證密碼，並建議另行備份；因申請人保管不當所生之損害，由申請人自行負責。"),
    MarkText("Agreement",
             "三、憑證之效期與更新\n憑證之有效期間以憑證所載為準。憑證即將到期時，申請人應於到期前"
             "以本工具辦理更新；憑證逾期後即不得再使用，須重新申請。"),
    MarkText("Agreement",
             "四、憑證之停用與註銷\n申請人發現憑證檔案遺失、被竊、憑證密碼外洩或有遭他人冒用之虞時"
             "，應立即通知本公司或往來分公司辦理停用或註銷。於本公司完成停用或註銷前，以該憑證所為"
             "之交易，仍視為申請人本人之行為。"),
    MarkText("Agreement",
             "五、電子簽章之效力\n申請人同意以憑證所為之電子簽章，與親筆簽名或蓋用原留印鑑具有同等"
             "效力；經憑證簽章之交易指令，申請人不得以未經本人同意為由否認其效力。"),
    MarkText(
        "Agreement",
        "六、個人資料之蒐集與利用\n本公司為辦理憑證之申請、簽發、更新、查詢及註銷，得蒐集、處理及利"
        "用申請人之身分證字號、帳號及憑證相關資料，並得提供予受託辦理憑證簽發之憑證機構。本公司依個"
        "人資料保護法及相關法令辦理，申請人得依法行使查詢、更正及停止利用等權利。"),
    MarkText("Agreement",
             "七、服務之中斷\n因系統維護、網路中斷、天災或其他不可抗力事由，致憑證服務暫時無法使用"
             "時，本公司將儘速恢復，並於系統公告中通知。"),
    MarkText("Agreement",
             "八、條款之修訂\n本同意書如有修訂，本公司將於網站或系統公告中公布，申請人於公布後繼續"
             "使用憑證者，視為同意修訂後之條款。"),
    MarkText("Agreement",
             "九、其他\n本同意書未盡事宜，依本公司電子交易相關契約、主管機關法令及證券商同業公會相"
             "關規定辦理。如有爭議，雙方同意以臺灣臺北地方法院為第一審管轄法院。"),
    MarkText("Agreement",
             "申請人已詳閱並瞭解上述條款，按下「我同意」即表示同意遵守本同意書之全部內容。"),
};

// AgreementText is the agreement in the interface language: plain text, paragraphs separated by
// blank lines.
inline std::string AgreementText() {
  std::string text;
  for (const TextId& paragraph : kAgreementParagraphs) {
    if (!text.empty()) text += "\n\n";
    text += Translate(paragraph);
  }
  return text;
}

}  // namespace orv::app

#endif  // ORV_APP_AGREEMENT_TEXT_H

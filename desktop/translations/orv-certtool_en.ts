<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>Agreement</name>
    <message>
        <source>ORV證劵CA憑證申請同意書</source>
        <translation>ORV Securities CA Certificate Application Agreement</translation>
    </message>
    <message>
        <source>立同意書人（以下簡稱「申請人」）向ORV證劵股份有限公司（以下簡稱「本公司」）申請電子交易憑證（以下簡稱「憑證」），茲同意遵守下列條款：</source>
        <translation>The undersigned (the &quot;Applicant&quot;) applies to ORV Securities Co., Ltd. (the &quot;Company&quot;) for an electronic trading certificate (the &quot;Certificate&quot;) and agrees to the following terms:</translation>
    </message>
    <message>
        <source>一、憑證用途
憑證僅供申請人本人於本公司之電子下單、行動下單及相關網路服務中，作為身分識別與交易指令簽章之用，不得移作他用，亦不得轉讓、出借或交付他人使用。</source>
        <translation>1. Use of the Certificate
The Certificate serves only to identify the Applicant and to sign the Applicant&apos;s own trading orders in the Company&apos;s online and mobile trading and related online services. It may not be used for any other purpose, nor transferred, lent or given to anyone else.</translation>
    </message>
    <message>
        <source>二、金鑰之產生與保管
憑證之私密金鑰於申請人之電腦上產生，並以申請人自行設定之憑證密碼加密保存於申請人指定之資料夾，本公司不保存亦無從取得申請人之私密金鑰或憑證密碼。申請人應妥善保管憑證檔案及憑證密碼，並建議另行備份；因申請人保管不當所生之損害，由申請人自行負責。</source>
        <translation>2. Creating and keeping the key
The Certificate&apos;s private key is created on the Applicant&apos;s computer and stored, encrypted with a certificate password of the Applicant&apos;s choosing, in a folder the Applicant chooses. The Company neither keeps nor can obtain the Applicant&apos;s private key or certificate password. The Applicant shall keep the certificate file and password safe and is advised to keep a backup; the Applicant bears any loss caused by not keeping them safe.</translation>
    </message>
    <message>
        <source>三、憑證之效期與更新
憑證之有效期間以憑證所載為準。憑證即將到期時，申請人應於到期前以本工具辦理更新；憑證逾期後即不得再使用，須重新申請。</source>
        <translation>3. Validity and renewal
The Certificate is valid for the period stated in it. When it is about to expire, the Applicant shall renew it with this tool before it expires; an expired Certificate can no longer be used and must be applied for again.</translation>
    </message>
    <message>
        <source>四、憑證之停用與註銷
申請人發現憑證檔案遺失、被竊、憑證密碼外洩或有遭他人冒用之虞時，應立即通知本公司或往來分公司辦理停用或註銷。於本公司完成停用或註銷前，以該憑證所為之交易，仍視為申請人本人之行為。</source>
        <translation>4. Suspension and revocation
If the certificate file is lost or stolen, the certificate password becomes known to others, or the Certificate may be misused by someone else, the Applicant shall at once ask the Company or the Applicant&apos;s branch to suspend or revoke it. Until the Company has done so, trades made with the Certificate count as the Applicant&apos;s own.</translation>
    </message>
    <message>
        <source>五、電子簽章之效力
申請人同意以憑證所為之電子簽章，與親筆簽名或蓋用原留印鑑具有同等效力；經憑證簽章之交易指令，申請人不得以未經本人同意為由否認其效力。</source>
        <translation>5. Effect of electronic signatures
The Applicant agrees that an electronic signature made with the Certificate has the same effect as a handwritten signature or the registered seal, and shall not deny a trading order signed with the Certificate on the ground that the Applicant did not agree to it.</translation>
    </message>
    <message>
        <source>六、個人資料之蒐集與利用
本公司為辦理憑證之申請、簽發、更新、查詢及註銷，得蒐集、處理及利用申請人之身分證字號、帳號及憑證相關資料，並得提供予受託辦理憑證簽發之憑證機構。本公司依個人資料保護法及相關法令辦理，申請人得依法行使查詢、更正及停止利用等權利。</source>
        <translation>6. Personal data
To apply for, issue, renew, look up and revoke the Certificate, the Company may collect, process and use the Applicant&apos;s ID number, account and certificate data, and may pass them to the certification authority that issues certificates on its behalf. The Company does so under the Personal Data Protection Act and related regulations; the Applicant may exercise the rights the law gives, such as to inspect, correct or stop the use of the data.</translation>
    </message>
    <message>
        <source>七、服務之中斷
因系統維護、網路中斷、天災或其他不可抗力事由，致憑證服務暫時無法使用時，本公司將儘速恢復，並於系統公告中通知。</source>
        <translation>7. Interruptions
If the certificate service is temporarily unavailable because of system maintenance, network outages, natural disasters or other events beyond the Company&apos;s control, the Company will restore it as soon as possible and say so in its announcements.</translation>
    </message>
    <message>
        <source>八、條款之修訂
本同意書如有修訂，本公司將於網站或系統公告中公布，申請人於公布後繼續使用憑證者，視為同意修訂後之條款。</source>
        <translation>8. Changes to these terms
Any change to this agreement will be published on the Company&apos;s website or in its announcements. An Applicant who keeps using the Certificate after publication is deemed to accept the changed terms.</translation>
    </message>
    <message>
        <source>九、其他
本同意書未盡事宜，依本公司電子交易相關契約、主管機關法令及證券商同業公會相關規定辦理。如有爭議，雙方同意以臺灣臺北地方法院為第一審管轄法院。</source>
        <translation>9. Other matters
Matters not covered by this agreement are governed by the Company&apos;s electronic trading contracts, the regulations of the competent authorities and the rules of the Securities Association. Both parties agree that the Taiwan Taipei District Court is the court of first instance for any dispute.</translation>
    </message>
    <message>
        <source>申請人已詳閱並瞭解上述條款，按下「我同意」即表示同意遵守本同意書之全部內容。</source>
        <translation>The Applicant has read and understood the terms above. By pressing &quot;I agree&quot;, the Applicant agrees to all of this agreement.</translation>
    </message>
</context>
<context>
    <name>AppDelegate</name>
    <message>
        <source>無法連線至憑證服務，請確認網路連線是否正常。</source>
        <translation>Cannot connect to the certificate service. Please check your network connection.</translation>
    </message>
    <message>
        <source>連線至憑證服務逾時，請稍後再試。</source>
        <translation>The certificate service did not answer in time. Please try again later.</translation>
    </message>
    <message>
        <source>憑證服務的伺服器憑證未受信任，已中止連線。</source>
        <translation>The certificate service&apos;s server certificate is not trusted, so the connection was stopped.</translation>
    </message>
    <message>
        <source>與憑證服務連線時發生錯誤，請稍後再試。</source>
        <translation>An error occurred while connecting to the certificate service. Please try again later.</translation>
    </message>
    <message>
        <source>ORV證劵軟體憑證工具</source>
        <translation>ORV Securities Certificate Tool</translation>
    </message>
    <message>
        <source>     *****測試*****</source>
        <translation>     *****TEST*****</translation>
    </message>
    <message>
        <source>確定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>Error: %1</translation>
    </message>
</context>
<context>
    <name>Buttons</name>
    <message>
        <source>關閉</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>瀏覽...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>確定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>我同意</source>
        <translation>I agree</translation>
    </message>
</context>
<context>
    <name>CertFixView</name>
    <message>
        <source>憑證修復成功！</source>
        <translation>The certificate has been repaired.</translation>
    </message>
    <message>
        <source>下載憑證失敗</source>
        <translation>Could not download the certificate</translation>
    </message>
    <message>
        <source>憑證修復失敗[%1]</source>
        <translation>Could not repair the certificate [%1]</translation>
    </message>
    <message>
        <source>憑證補發</source>
        <translation>Repair certificate</translation>
    </message>
    <message>
        <source>偵測到尚未完成的憑證申請，請按「憑證補發」下載憑證並存成憑證檔。</source>
        <translation>An unfinished certificate application was found. Press &quot;Repair certificate&quot; to download the certificate and save it as a certificate file.</translation>
    </message>
    <message>
        <source>憑證尚未核發完成，請稍後再按「憑證補發」。</source>
        <translation>The certificate has not been issued yet. Please press &quot;Repair certificate&quot; again later.</translation>
    </message>
    <message>
        <source>未收到主機端的回覆，請稍後再試。</source>
        <translation>No answer came from the service. Please try again later.</translation>
    </message>
    <message>
        <source>（%1 建立）</source>
        <translation> (made %1)</translation>
    </message>
    <message>
        <source>憑證密碼與申請時不符：請輸入申請此憑證時所設定的憑證密碼。</source>
        <translation>The certificate password is not the one of the application: please enter the certificate password you chose when you applied for this certificate.</translation>
    </message>
    <message>
        <source>憑證修復失敗：本機保留的私鑰都不屬於主機端目前的憑證，無法以此憑證補發。</source>
        <translation>Certificate repair failed: none of the private keys kept on this computer belongs to the certificate the service holds now, so it cannot be repaired from them.</translation>
    </message>
    <message>
        <source>有些私鑰是以其他憑證密碼保護的；若該次申請使用其他密碼，請以該密碼再試。</source>
        <translation> Some of the keys are protected by another certificate password; if that application used another password, please try again with it.</translation>
    </message>
    <message>
        <source>本機保留的私鑰檔（均未刪除）：</source>
        <translation>Private key files kept on this computer (none was deleted):</translation>
    </message>
    <message>
        <source>【%1】</source>
        <translation>[%1]</translation>
    </message>
</context>
<context>
    <name>CertUploadView</name>
    <message>
        <source>輸入憑證密碼後，選擇您的憑證檔（.pfx），本工具會以憑證私鑰簽章後上傳，供行動下單 App 使用。</source>
        <translation>Enter the certificate password, then choose your certificate file (.pfx). The tool signs it with the certificate&apos;s private key and uploads it for the mobile trading app.</translation>
    </message>
    <message>
        <source>憑證密碼為空白</source>
        <translation>Please enter the certificate password.</translation>
    </message>
    <message>
        <source>憑證密碼錯誤</source>
        <translation>The certificate password is wrong.</translation>
    </message>
    <message>
        <source>憑證格式錯誤</source>
        <translation>The file is not a valid certificate file.</translation>
    </message>
    <message>
        <source>憑證簽章失敗，無法上傳憑證</source>
        <translation>Signing with the certificate failed, so the certificate was not uploaded.</translation>
    </message>
    <message>
        <source>上傳憑證失敗：服務沒有回應，請稍後再試</source>
        <translation>Upload failed: the service did not answer. Please try again later.</translation>
    </message>
    <message>
        <source>正在上傳憑證…</source>
        <translation>Uploading the certificate…</translation>
    </message>
    <message>
        <source>選擇憑證檔並上傳</source>
        <translation>Choose certificate file and upload</translation>
    </message>
    <message>
        <source>選擇要上傳的憑證檔</source>
        <translation>Choose the certificate file to upload</translation>
    </message>
</context>
<context>
    <name>CertificateApplication</name>
    <message numerus="yes">
        <source>等待CA傳回憑證，剩餘 %n 秒…</source>
        <translation>
            <numerusform>Waiting for the CA to issue the certificate, %n second left…</numerusform>
            <numerusform>Waiting for the CA to issue the certificate, %n seconds left…</numerusform>
        </translation>
    </message>
    <message>
        <source>正在產生金鑰及憑證申請資料…</source>
        <translation>Creating the key and the certificate request…</translation>
    </message>
    <message>
        <source>正在送出憑證申請…</source>
        <translation>Sending the certificate application…</translation>
    </message>
    <message>
        <source>正在下載憑證…</source>
        <translation>Downloading the certificate…</translation>
    </message>
    <message>
        <source>正在寫入憑證檔…</source>
        <translation>Writing the certificate file…</translation>
    </message>
    <message>
        <source>憑證申請成功，憑證檔已寫入：%1</source>
        <translation>The certificate was issued and the certificate file was written: %1</translation>
    </message>
    <message>
        <source>私鑰已保留在本機；待憑證核發後，請至「憑證補發」以本次申請的憑證密碼下載憑證並存成憑證檔。</source>
        <translation>The private key is kept on this computer. Once the certificate has been issued, go to &quot;Repair certificate&quot; and download it into a certificate file with the certificate password of this application.</translation>
    </message>
</context>
<context>
    <name>CertificateFiles</name>
    <message>
        <source>無法取得使用者家目錄（環境變數 HOME 未設定），無法存放憑證私鑰檔，請設定後再試。</source>
        <translation>Your home folder is unknown (the HOME environment variable is not set), so the certificate&apos;s private key file cannot be stored. Please set it and try again.</translation>
    </message>
    <message>
        <source>憑證密碼過長（最多128個位元組），請重新指定憑證密碼</source>
        <translation>The certificate password is too long (at most 128 bytes). Please choose another certificate password.</translation>
    </message>
</context>
<context>
    <name>CertificateTable</name>
    <message>
        <source>身分證字號</source>
        <translation>ID number</translation>
    </message>
    <message>
        <source>憑證序號</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>憑證效期(開始)</source>
        <translation>Valid from</translation>
    </message>
    <message>
        <source>憑證效期(終止)</source>
        <translation>Valid until</translation>
    </message>
    <message>
        <source>裝置</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>憑證狀態(主機端)</source>
        <translation>Status (service)</translation>
    </message>
    <message>
        <source>憑證狀態(客戶端)</source>
        <translation>Account status (service)</translation>
    </message>
</context>
<context>
    <name>CertificateTexts</name>
    <message>
        <source>有效憑證</source>
        <translation>Valid certificate</translation>
    </message>
    <message>
        <source>憑證申請成功，等待CA傳回憑證</source>
        <translation>Application accepted, waiting for the CA to issue the certificate</translation>
    </message>
    <message>
        <source>憑證即將過期</source>
        <translation>Certificate expires soon</translation>
    </message>
    <message>
        <source>找不到憑證</source>
        <translation>No certificate found</translation>
    </message>
    <message>
        <source>無</source>
        <translation>Not available</translation>
    </message>
</context>
<context>
    <name>ChangePasswordView</name>
    <message>
        <source>目前密碼：</source>
        <translation>Current password:</translation>
    </message>
    <message>
        <source>新密碼：</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>確認新密碼：</source>
        <translation>Confirm new password:</translation>
    </message>
    <message>
        <source>變更密碼成功</source>
        <translation>The password has been changed.</translation>
    </message>
    <message>
        <source>變更密碼失敗</source>
        <translation>Could not change the password.</translation>
    </message>
    <message>
        <source>憑證檔已改用新密碼，但寫入後無法讀回確認；請以新密碼使用此憑證檔，並以「憑證檢查」確認。</source>
        <translation>The certificate file now uses the new password, but it could not be read back to confirm this. Use the file with the new password and confirm it with &quot;Check certificate&quot;.</translation>
    </message>
    <message>
        <source>請指定憑證密碼及檔案路徑</source>
        <translation>Please enter the certificate passwords and the file path.</translation>
    </message>
    <message>
        <source>請再次確認您所設定的密碼是否正確</source>
        <translation>The new passwords do not match. Please enter them again.</translation>
    </message>
    <message>
        <source>選擇要變更密碼的憑證檔</source>
        <translation>Choose the certificate file whose password to change</translation>
    </message>
</context>
<context>
    <name>CheckCertView</name>
    <message>
        <source>憑證密碼錯誤</source>
        <translation>The certificate password is wrong.</translation>
    </message>
    <message>
        <source>憑證格式錯誤</source>
        <translation>The file is not a valid certificate file.</translation>
    </message>
    <message>
        <source>有效憑證</source>
        <translation>Valid certificate</translation>
    </message>
    <message>
        <source>無效</source>
        <translation>Invalid</translation>
    </message>
    <message>
        <source>憑證已到期</source>
        <translation>Certificate expired</translation>
    </message>
</context>
<context>
    <name>CheckPrompt</name>
    <message>
        <source>檢查憑證功能</source>
        <translation>Check certificate</translation>
    </message>
    <message>
        <source>請指定憑證路徑及密碼</source>
        <translation>Please enter the certificate file path and password.</translation>
    </message>
</context>
<context>
    <name>DownloadPrompt</name>
    <message>
        <source>憑證下載</source>
        <translation>Save certificate</translation>
    </message>
    <message>
        <source>請指定憑證下載路徑及憑證密碼</source>
        <translation>Please enter where to save the certificate and a certificate password.</translation>
    </message>
    <message>
        <source>重新設定密碼</source>
        <translation>Choose another password</translation>
    </message>
    <message>
        <source>以此密碼繼續</source>
        <translation>Continue with this password</translation>
    </message>
    <message>
        <source>此密碼含有英文字母、數字及半形符號以外的字元。以此密碼保護的憑證檔可由本工具及ORV證劵的程式開啟，其他程式可能無法開啟。

要重新設定密碼，或以此密碼繼續？</source>
        <translation>This password contains characters other than English letters, digits and ASCII symbols. A certificate file protected by it opens in this tool and in ORV&apos;s programs; other programs may refuse to open it.

Choose another password, or continue with this one?</translation>
    </message>
</context>
<context>
    <name>ExpiryCheck</name>
    <message>
        <source>開啟憑證工具</source>
        <translation>Open certificate tool</translation>
    </message>
    <message>
        <source>無法讀取憑證到期記錄：%1</source>
        <translation>cannot read the certificate expiry records: %1</translation>
    </message>
    <message>
        <source>無法連線至工作階段匯流排，未發出憑證到期提醒：%1</source>
        <translation>cannot connect to the session bus; no expiry reminder was sent: %1</translation>
    </message>
    <message>
        <source>找不到桌面通知服務，未發出憑證到期提醒：%1</source>
        <translation>no desktop notification service found; no expiry reminder was sent: %1</translation>
    </message>
    <message>
        <source>桌面通知服務未接受憑證到期提醒：%1</source>
        <translation>the desktop notification service refused the expiry reminder: %1</translation>
    </message>
    <message>
        <source>無法記下今日已提醒：錯誤 %1</source>
        <translation>cannot record that today&apos;s reminder was sent: error %1</translation>
    </message>
</context>
<context>
    <name>ExpiryReminder</name>
    <message>
        <source>ORV 憑證已到期</source>
        <translation>ORV certificate expired</translation>
    </message>
    <message>
        <source>ORV 憑證即將到期</source>
        <translation>ORV certificate expires soon</translation>
    </message>
    <message>
        <source>憑證已到期（%1），請開啟憑證工具重新申請或更新。</source>
        <translation>Your certificate (%1) has expired. Please open the certificate tool to apply again or renew it.</translation>
    </message>
    <message>
        <source>憑證將於今天到期（%1），請開啟憑證工具更新。</source>
        <translation>Your certificate (%1) expires today. Please open the certificate tool to renew it.</translation>
    </message>
    <message numerus="yes">
        <source>憑證將於 %n 天後到期（%1），請開啟憑證工具更新。</source>
        <translation>
            <numerusform>Your certificate (%1) expires in %n day. Please open the certificate tool to renew it.</numerusform>
            <numerusform>Your certificate (%1) expires in %n days. Please open the certificate tool to renew it.</numerusform>
        </translation>
    </message>
    <message>
        <source>憑證到期記錄檔無法完整讀取，已原封不動另存為 %1；其中可讀取的記錄都已保留。</source>
        <translation>The certificate expiry records could not be read in full. The file was kept unchanged as %1, and every record that could still be read was kept.</translation>
    </message>
    <message>
        <source>無法記下此憑證的到期日（錯誤 %1），憑證到期前將不會提醒。</source>
        <translation>The expiry date of this certificate could not be recorded (error %1), so there will be no reminder before it expires.</translation>
    </message>
</context>
<context>
    <name>InterfaceLanguage</name>
    <message>
        <source>orv-certtool：無法記下所選的介面語言，下次啟動時不會沿用此選擇。
</source>
        <translation>orv-certtool: the chosen interface language could not be kept; the next start will not use it.
</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>身分證字號／帳號</source>
        <translation>ID number / account</translation>
    </message>
    <message>
        <source>密碼</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>帳號</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>請於上方輸入帳號及密碼登入。</source>
        <translation>Enter your account and password above to log in.</translation>
    </message>
    <message>
        <source>作業處理中，請待完成後再關閉本工具。</source>
        <translation>A task is in progress. Please close the tool after it has finished.</translation>
    </message>
    <message>
        <source>介面語言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>無法記下所選的介面語言，下次啟動時仍使用目前的語言。</source>
        <translation>The chosen language could not be saved; the tool will keep the current language at its next start.</translation>
    </message>
    <message>
        <source>功能選單</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>所選的語言會記住，之後每次啟動都使用此語言，不依系統的語言設定。</source>
        <translation>The chosen language is remembered and used at every later start, whatever the system&apos;s language setting.</translation>
    </message>
    <message>
        <source>%1 %2

授權條款：Apache-2.0
連線的服務：%3</source>
        <translation>%1 %2

Licence: Apache-2.0
Service: %3</translation>
    </message>
    <message>
        <source>檔案(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>結束(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>功能(&amp;N)</source>
        <translation>Fu&amp;nctions</translation>
    </message>
    <message>
        <source>說明(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>關於本工具(&amp;A)</source>
        <translation>&amp;About this tool</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>orv-certtool：不支援的介面語言「%1」，請使用 zh_TW 或 en。
</source>
        <translation>orv-certtool: no interface language &quot;%1&quot;; use zh_TW or en.
</translation>
    </message>
    <message>
        <source>用法：orv-certtool [--lang zh_TW|en] [test] [notrenew] [憑證檔]
    或：orv-certtool --check-expiry [--print]
ORV證劵軟體憑證工具：登入交易帳號後，查詢、申請、更新、補發、檢查及上傳憑證。
已在執行時，再次啟動會將已開啟的視窗帶到前景。

  test                 第一個參數為 test 時，連線至測試服務
  notrenew             參數中含有 notrenew 時，略過版本比對
  憑證檔               登入後以「憑證檢查」開啟此 PFX 檔
  --lang=CODE          介面使用繁體中文（zh_TW）或英文（en），並記住此選擇；
                       記住的選擇優先於 LANG 等語系設定（也可寫成 --lang CODE）
  --check-expiry       檢查已記錄的憑證檔，30 天內到期者以桌面通知提醒後結束
  --print              與 --check-expiry 並用時，列出記錄而不發通知
  -h, --help           顯示本說明後結束
  --version            顯示版本後結束

也接受 Qt 的選項，例如 -platform NAME、-style NAME、-reverse。
環境變數 SSL_CERT_FILE：驗證憑證服務所用的 CA 憑證檔（預設為系統的 CA 憑證）。
</source>
        <translation>Usage: orv-certtool [--lang zh_TW|en] [test] [notrenew] [FILE]
  or:  orv-certtool --check-expiry [--print]
ORV Securities Certificate Tool: log in with your trading account to look up, apply for, renew, repair, check and upload your certificate.
Started again while it runs, it brings the open window forward.

  test                 as the first argument: use the test service
  notrenew             anywhere: skip the version check
  FILE                 open this PFX file in Check certificate after the login
  --lang=CODE          show the interface in Traditional Chinese (zh_TW) or English (en), and
                       remember the choice; a remembered choice wins over LANG and the other
                       locale settings (also written --lang CODE)
  --check-expiry       check the recorded certificate files, notify of any that expire within 30 days, then end
  --print              with --check-expiry: list the records instead of notifying
  -h, --help           show this help and end
  --version            show the version and end

Qt&apos;s own options are taken too, such as -platform NAME, -style NAME, -reverse.
Environment: SSL_CERT_FILE names the CA certificates that verify the certificate service (by default the system&apos;s).
</translation>
    </message>
    <message>
        <source>orv-certtool：%1
用法：orv-certtool [--lang zh_TW|en] [test] [notrenew] [憑證檔]
請執行「orv-certtool --help」以取得說明。
</source>
        <translation>orv-certtool: %1
Usage: orv-certtool [--lang zh_TW|en] [test] [notrenew] [FILE]
Run &quot;orv-certtool --help&quot; for help.
</translation>
    </message>
</context>
<context>
    <name>ProgressOverlay</name>
    <message>
        <source>處理中，請稍候…</source>
        <translation>Working, please wait…</translation>
    </message>
    <message>
        <source>處理進度</source>
        <translation>Progress</translation>
    </message>
</context>
<context>
    <name>Prompts</name>
    <message>
        <source>憑證密碼：</source>
        <translation>Certificate password:</translation>
    </message>
    <message>
        <source>存放路徑：</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>憑證檔案：</source>
        <translation>Certificate file:</translation>
    </message>
    <message>
        <source>確認憑證密碼：</source>
        <translation>Repeat certificate password:</translation>
    </message>
    <message>
        <source>選擇存放憑證檔的資料夾</source>
        <translation>Choose the folder for the certificate file</translation>
    </message>
    <message>
        <source>選擇憑證檔</source>
        <translation>Choose the certificate file</translation>
    </message>
</context>
<context>
    <name>QtPlatform</name>
    <message>
        <source>%1 憑證檔 (%2)</source>
        <translation>%1 certificate files (%2)</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>憑證工具已在執行中，請使用已開啟的視窗。</source>
        <translation>The certificate tool is already running. Please use its open window.</translation>
    </message>
    <message>
        <source>orv-certtool：無法取得單一執行鎖（%1），無法防止同時開啟第二份。</source>
        <translation>orv-certtool: cannot take the single-instance lock (%1); a second copy cannot be kept from starting.</translation>
    </message>
</context>
<context>
    <name>TableView</name>
    <message>
        <source>項目</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>內容</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>VerDetect</name>
    <message>
        <source>本工具已有新版本，請至下列網站下載並安裝後再使用：</source>
        <translation>A new version of this tool is available. Please download and install it from this website before going on:</translation>
    </message>
    <message>
        <source>無法確認本工具的版本，請確認網路連線後再重新啟動本工具，或至下列網站下載最新版本：</source>
        <translation>The tool&apos;s version could not be checked. Please check your network connection and start the tool again, or download the latest version from this website:</translation>
    </message>
</context>
<context>
    <name>WebViews</name>
    <message>
        <source>無法載入網頁元件，因此無法顯示本頁內容。請重新安裝本工具後再試。</source>
        <translation>The web component could not be loaded, so this page cannot be shown. Please reinstall the tool and try again.</translation>
    </message>
</context>
<context>
    <name>mainController</name>
    <message>
        <source>帳號或密碼為空白</source>
        <translation>Please enter your account and password.</translation>
    </message>
    <message>
        <source>是否要登出目前使用者</source>
        <translation>Do you want to log out?</translation>
    </message>
    <message>
        <source>作業處理中，請待完成後再登出。</source>
        <translation>A task is in progress. Please log out after it has finished.</translation>
    </message>
    <message>
        <source>您尚未申請憑證，請點選憑證申請或更新，以進行申請作業。</source>
        <translation>You have no certificate yet. Choose &quot;Certificate status / Apply / Renew&quot; to apply for one.</translation>
    </message>
    <message>
        <source>登入失敗！請檢查帳號密碼是否已正確輸入。

錯誤代碼：%1
錯誤訊息：%2
</source>
        <translation>Login failed. Please check that your account and password are entered correctly.

Error code: %1
Error message: %2
</translation>
    </message>
    <message>
        <source>密碼輸入錯誤！</source>
        <translation>Wrong password!</translation>
    </message>
    <message>
        <source>已登入：%1</source>
        <translation>Logged in: %1</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>登入</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>登出</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>憑證查詢／申請／更新</source>
        <translation>Certificate status / Apply / Renew</translation>
    </message>
    <message>
        <source>憑證補發</source>
        <translation>Repair certificate</translation>
    </message>
    <message>
        <source>行動憑證上傳</source>
        <translation>Upload for mobile app</translation>
    </message>
    <message>
        <source>憑證檢查</source>
        <translation>Check certificate</translation>
    </message>
    <message>
        <source>變更憑證密碼</source>
        <translation>Change certificate password</translation>
    </message>
    <message>
        <source>環境檢測</source>
        <translation>System check</translation>
    </message>
    <message>
        <source>系統公告</source>
        <translation>Announcements</translation>
    </message>
    <message>
        <source>常見問題</source>
        <translation>FAQ</translation>
    </message>
</context>
<context>
    <name>queryApplyView</name>
    <message>
        <source>您尚未開通，請洽客服或分公司開戶人員。</source>
        <translation>Your certificate service is not activated yet. Please contact customer service or your branch.</translation>
    </message>
    <message>
        <source>申請</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Renew</translation>
    </message>
    <message>
        <source>需更新</source>
        <translation>Needs renewal</translation>
    </message>
    <message>
        <source>憑證序號不一致，無法更新憑證！稽核原憑證發生錯誤</source>
        <translation>The serial numbers do not match, so the certificate cannot be renewed. Checking the current certificate failed.</translation>
    </message>
    <message>
        <source>憑證密碼錯誤，無法更新憑證！稽核原憑證發生錯誤</source>
        <translation>The certificate password is wrong, so the certificate cannot be renewed. Checking the current certificate failed.</translation>
    </message>
    <message>
        <source>檔案路徑及檔案不存在，或檔案毀損無法讀取。無法更新憑證！稽核原憑證發生錯誤</source>
        <translation>The file does not exist or is damaged and cannot be read, so the certificate cannot be renewed. Checking the current certificate failed.</translation>
    </message>
    <message>
        <source>憑證申請失敗 [%1]</source>
        <translation>Certificate application failed [%1]</translation>
    </message>
    <message>
        <source>[%1]憑證查詢失敗</source>
        <translation>Certificate query failed [%1]</translation>
    </message>
    <message>
        <source>行動憑證</source>
        <translation>Mobile app certificates</translation>
    </message>
</context>
</TS>

// SPDX-License-Identifier: Apache-2.0
// Request bodies byte for byte, and the readers of every operation over tables of replies.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TQCryptoLib.h"
#include "recording_transport.h"
#include "service/account_ops.h"
#include "service/cert_ops.h"

namespace orv::service {
namespace {

using testing::RecordingTransport;
using testing::Reply;

// Malformed replies report the crypto library's malformed-data code, so both show one number.
static_assert(kMalformedReplyCode == TQ_ERR_BAD_DATA);

constexpr char kProxyUrl[] = "https://127.0.0.1:8443/APRAWEB/proxy.jsp";

// The first record line of a "querycert" reply carries one extra leading field.
std::string FirstRecordLine(const std::string& id, const std::string& status,
                            const std::string& serial, const std::string& cn,
                            const std::string& start, const std::string& end) {
  return "lead\t" + id + "\tp1\tp2\t" + status + "\tp4\t" + serial + "\tp6\tp7\t" + cn + "\tp9\t" +
         start + "\t" + end;
}

std::string RecordLine(const std::string& id, const std::string& status, const std::string& serial,
                       const std::string& cn, const std::string& start, const std::string& end) {
  return id + "\tp1\tp2\t" + status + "\tp4\t" + serial + "\tp6\tp7\t" + cn + "\tp9\t" + start +
         "\t" + end;
}

TEST(RequestBodyTest, EveryOperationSendsItsBodyByteForByte) {
  RecordingTransport transport;
  Login(transport, kProxyUrl, "a123456789", "p&ss=w+rd%");
  OpenCertStatus(transport, kProxyUrl, "A123456789");
  QueryCertState(transport, kProxyUrl, "A123456789");
  QueryCert(transport, kProxyUrl, "A1&B=C+D");
  QueryMobileCert(transport, kProxyUrl, "A123456789");
  ApplyCert(transport, kProxyUrl, "A123456789", "QTEyMzQ1Njc4OQ+/==", "MIIC+ab/cd==");
  RenewCert(transport, kProxyUrl, "A123456789", "CERT-7", "MIIC+ab/cd==");
  FetchCert(transport, kProxyUrl, "APP-42");

  const std::string expected[] = {
      // The typed account keeps its case; account and password are percent-encoded.
      "operation=login&account=a123456789&pass=p%26ss%3Dw%2Brd%25",
      "operation=opencertstatus&account=A123456789&logMsg=",
      "operation=querycert&key1=A123456789&applyId=&certtype=&certstatus=0\n10\n12\n30\n31"
      "&serial=&email=&cn=A123456789&certhash=&rtnencoding=UTF-8&otherinfo=&logmsg=127.0.0.1",
      // Values other than the login's go out unencoded, even with "&", "=" or "+".
      "operation=querycert&key1=A1&B=C+D&applyId=&certtype=&certstatus=0\n10\n12\n30\n31"
      "&serial=&email=&cn=A1&B=C+D&certhash=&rtnencoding=UTF-8&otherinfo=&logmsg=127.0.0.1",
      "operation=querycert&key1=A123456789&applyId=&certtype=&certstatus=0\n10\n12\n30\n31"
      "&serial=&email=&cn=A123456789-*&certhash=&rtnencoding=UTF-8&otherinfo=&logmsg=127.0.0.1",
      "operation=applycert&rtnencoding=UTF-8&key1=A123456789&admkey1=" ORV_ADMIN_CODE
      "&queue=false&certtype=TWO_SIGN&email=&pid=QTEyMzQ1Njc4OQ+/==&key=MIIC%2Bab%2Fcd%3D%3D"
      "&logmsg=",
      "operation=renewcert&rtnencoding=UTF-8&key1=A123456789&applyId=CERT-7"
      "&certReq=MIIC%2Bab%2Fcd%3D%3D&&logmsg=",
      "operation=fetchcert&rtnencoding=UTF-8&appid=APP-42&format=X509&logmsg=",
  };
  ASSERT_EQ(transport.requests().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(transport.requests()[i].body, expected[i]) << "request " << i;
    EXPECT_EQ(transport.requests()[i].url, kProxyUrl);
    EXPECT_FALSE(transport.requests()[i].synchronous);
  }
}

TEST(RequestBodyTest, AdministrativeCodeIsFourDigits) {
  const std::string code = AdministrativeCode();
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
}

TEST(LoginReplyTest, ReadsAsOneRecordAndCountsFields) {
  const struct {
    std::optional<std::string> reply;
    bool succeeded;
    bool answered;
    std::string code;
    std::string message;
  } cases[] = {
      {std::nullopt, false, false, "", ""},
      {"", false, false, "", ""},
      {"0", false, false, "", ""},  // code 0 but a single field
      {"\xff\t\xfe", false, false, "", ""},
      {"0\t", true, true, "", ""},
      {"0\tOK\tmore", true, true, "", ""},
      {"Welcome\tback", true, true, "", ""},  // a field that starts with a letter reads as 0
      {" 8002\t密碼錯誤", false, true, " 8002", "密碼錯誤"},
      {"8003\tline\nnext\textra", false, true, "8003", "line\nnext"},
  };
  for (const auto& c : cases) {
    const LoginOutcome outcome = ReadLoginReply(Reply(c.reply));
    const std::string reply = c.reply.value_or("<none>");
    EXPECT_EQ(outcome.succeeded, c.succeeded) << "reply: " << reply;
    EXPECT_EQ(outcome.answered, c.answered) << "reply: " << reply;
    EXPECT_EQ(outcome.code, c.code) << "reply: " << reply;
    EXPECT_EQ(outcome.message, c.message) << "reply: " << reply;
  }
}

TEST(OpenCertStatusReplyTest, OpenedUnlessFailedOrNotopen) {
  const struct {
    std::optional<std::string> reply;
    bool opened;
  } cases[] = {
      {"0\topen", true},
      {"0\t", true},           // an empty answer counts as opened
      {"0\tnotopen\n", true},  // the LF belongs to the field
      {"0\tNOTOPEN", true},    // exact, case-sensitive comparison
      {"0\tnotopen", false},
      {"0\tnotopen\tx", false},
      {"1\topen", false},  // a failure code, whatever field 1 says
      {" -3\topen", false},
      {std::nullopt, false},  // no reply: not known to be opened
      {"", false},
      {"0", false},  // success without its answer field
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadOpenCertStatusReply(Reply(c.reply)), c.opened)
        << "reply: " << c.reply.value_or("<none>");
  }
}

TEST(CertStateReplyTest, StateOfTheLastRecordOr40OrNone) {
  const std::string first =
      FirstRecordLine("ID1", "0", "AB", "A1", "2026-01-01 00:00:00", "2027-01-01 00:00:00");
  const std::string second =
      RecordLine("ID2", "30", "CD", "A1", "2026-01-01 00:00:00", "2027-01-01 00:00:00");
  const struct {
    std::optional<std::string> reply;
    int state;
  } cases[] = {
      {"0\t\t2\n" + first + "\n" + second, 30},
      {"0\t\t2\n" + first + "\n" + second + "\n", 30},
      {"0\t\t1\n" + first, 0},
      {"0\tok\t1\nlead\tID\tp1\tp2\t31", 31},  // only the state position is needed
      {"66521\tnone\t2\n" + first + "\n" + second, 40},
      {"66521", 40},
      {"5\t\t2\n" + first + "\n" + second, -1},
      {"0\t\t0", -1},
      {"0\t\t-2\n" + first, -1},
      // Malformed: no state rather than a read out of bounds.
      {std::nullopt, -1},
      {"", -1},
      {"0\t", -1},                               // no count field
      {"0\t\t3\n" + first + "\n" + second, -1},  // fewer lines than the count
      {"0\t\t1\nlead\tID\tp1\tp2", -1},          // record without its state field
      {"0\t\t2\n" + first + "\nID2\tp1\tp2", -1},
      {"0\t\t99999999999999999999\n" + first, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadCertStateReply(Reply(c.reply)), StateOfStatus(c.state))
        << "reply: " << c.reply.value_or("<none>");
  }
}

TEST(CertQueryReplyTest, ReadsShiftedFirstLineAndPlainLaterLines) {
  const std::string reply =
      "0\t\t3\n" +
      FirstRecordLine("ID1", "10", "0A1B", "A123456789", "2026-01-02 03:04:05.123",
                      "2027-01-02 03:04:05") +
      "\n" +
      RecordLine("ID2", "0", "2C3D", "A123456789::IP", "2026-02-03 04:05:06",
                 "2027-02-03 04:05:06.9") +
      "\n" + RecordLine("ID3", "31", "4E5F", "A123456789", "2025-01-01 00:00:00", "2026-01-01") +
      "\textra\tfields\n";
  const std::optional<CertQuery> query = ReadCertQueryReply(Reply(reply));
  ASSERT_TRUE(query.has_value());
  EXPECT_EQ(query->code, 0);
  ASSERT_EQ(query->records.size(), 3u);

  const CertRecord& r1 = query->records[0];
  EXPECT_EQ(r1.id, "ID1");
  EXPECT_EQ(r1.status, "10");
  EXPECT_EQ(r1.State(), CertState::kWaitingForCa);
  EXPECT_EQ(r1.serial, "0A1B");
  EXPECT_EQ(r1.common_name, "A123456789");
  EXPECT_EQ(r1.not_before, "2026-01-02 03:04:05");
  EXPECT_EQ(r1.not_after, "2027-01-02 03:04:05");

  const CertRecord& r2 = query->records[1];
  EXPECT_EQ(r2.id, "ID2");
  EXPECT_EQ(r2.State(), CertState::kValid);
  EXPECT_EQ(r2.serial, "2C3D");
  EXPECT_EQ(r2.common_name, "A123456789::IP");
  EXPECT_EQ(r2.not_before, "2026-02-03 04:05:06");
  EXPECT_EQ(r2.not_after, "2027-02-03 04:05:06");

  EXPECT_EQ(query->records[2].id, "ID3");
  EXPECT_EQ(query->records[2].not_after, "2026-01-01");
}

TEST(CertQueryReplyTest, FailureCodesAndEmptyListsCarryNoRecords) {
  const struct {
    std::string reply;
    long code;
    bool no_certificate;
  } cases[] = {
      {"66521\t找不到憑證\t0", 66521, true},
      {"66521", 66521, true},
      {"7\terror\t2\nshort", 7, false},
      {"0\t\t0", 0, false},
      {"0\t\t-1\n", 0, false},
  };
  for (const auto& c : cases) {
    const std::optional<CertQuery> query = ReadCertQueryReply(Reply(c.reply));
    ASSERT_TRUE(query.has_value()) << "reply: " << c.reply;
    EXPECT_EQ(query->code, c.code) << "reply: " << c.reply;
    EXPECT_EQ(query->NoCertificate(), c.no_certificate) << "reply: " << c.reply;
    EXPECT_TRUE(query->records.empty()) << "reply: " << c.reply;
  }
}

TEST(CertQueryReplyTest, MalformedRepliesGiveNoResult) {
  const std::string first =
      FirstRecordLine("ID1", "0", "AB", "A1", "2026-01-01 00:00:00", "2027-01-01 00:00:00");
  const std::string first_short = "lead\tID1\tp1\tp2\t0\tp4\tAB\tp6\tp7\tA1\tp9\t2026-01-01";
  const std::string second_short = "ID2\tp1\tp2\t0\tp4\tAB\tp6\tp7\tA1\tp9\t2026-01-01";
  const std::optional<std::string> cases[] = {
      std::nullopt,
      "\xff",
      "0",                                       // success without a count
      "0\t\t2\n" + first,                        // fewer record lines than the count
      "0\t\t1\n" + first_short,                  // first line with 12 of its 13 fields
      "0\t\t2\n" + first + "\n" + second_short,  // later line with 11 of its 12 fields
      "0\t\t9223372036854775807\n" + first,
  };
  for (const auto& reply : cases) {
    EXPECT_EQ(ReadCertQueryReply(Reply(reply)), std::nullopt)
        << "reply: " << reply.value_or("<none>");
  }
}

TEST(ResultReplyTest, Field2OnSuccessOtherwiseACode) {
  const struct {
    std::optional<std::string> reply;
    long code;
    std::string value;
  } cases[] = {
      {"0\t\tAPP-42", 0, "APP-42"},
      {"0\tmsg\tAPP-42\textra", 0, "APP-42"},
      {"0\t\tMIIBcert==\n", 0, "MIIBcert==\n"},  // read as one record: the LF stays
      {"0\t\t", 0, ""},
      {"8101\tapplication refused", 8101, ""},
      {" -3\tx\ty", -3, ""},
      // Nothing to read: the malformed-data code.
      {std::nullopt, kMalformedReplyCode, ""},
      {"", kMalformedReplyCode, ""},
      {"\xc3\x28", kMalformedReplyCode, ""},
      {"0", kMalformedReplyCode, ""},
      {"0\tmsg", kMalformedReplyCode, ""},
      {"OK\n", kMalformedReplyCode, ""},
  };
  for (const auto& c : cases) {
    const ServiceResult result = ReadResultReply(Reply(c.reply));
    EXPECT_EQ(result.code, c.code) << "reply: " << c.reply.value_or("<none>");
    EXPECT_EQ(result.value, c.value) << "reply: " << c.reply.value_or("<none>");
    EXPECT_EQ(result.Succeeded(), c.code == 0);
  }
}

}  // namespace
}  // namespace orv::service

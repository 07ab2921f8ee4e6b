// SPDX-License-Identifier: Apache-2.0
// The walk over a "querycert" reply that both the certificate list and the account's state read.
#include "service/cert_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recording_transport.h"

namespace orv::service {
namespace {

using testing::Reply;

// WalkIds collects the id position of every record line the walk handed over, refusing the line
// whose id is |refused|.
struct Walk {
  std::optional<long> code;
  std::vector<std::string> ids;
};

Walk WalkIds(const std::string& reply, const std::string& refused = "") {
  Walk walk;
  walk.code = WalkCertQueryReply(Reply(reply), [&](const RecordLine& line) {
    const std::string* id = line.Field(kIdPosition);
    walk.ids.push_back(id == nullptr ? "<none>" : *id);
    return id == nullptr || *id != refused;
  });
  return walk;
}

TEST(CertQueryWalkTest, HandsOverTheCountedLinesInOrderWithTheFirstShifted) {
  const Walk walk = WalkIds("0\t\t2\nlead\tID1\nID2\nID3");
  EXPECT_EQ(walk.code, 0);
  EXPECT_EQ(walk.ids, (std::vector<std::string>{"ID1", "ID2"}));
}

TEST(CertQueryWalkTest, ARefusedLineEndsTheWalkWithoutAResult) {
  const Walk walk = WalkIds("0\t\t3\nlead\tID1\nID2\nID3", "ID2");
  EXPECT_EQ(walk.code, std::nullopt);
  EXPECT_EQ(walk.ids, (std::vector<std::string>{"ID1", "ID2"}));
}

TEST(CertQueryWalkTest, AFailureCodeHandsOverNoLine) {
  const Walk walk = WalkIds("66521\tnone\t1\nlead\tID1");
  EXPECT_EQ(walk.code, kNoCertificateCode);
  EXPECT_TRUE(walk.ids.empty());
}

}  // namespace
}  // namespace orv::service

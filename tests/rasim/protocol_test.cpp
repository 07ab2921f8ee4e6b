// The service over real HTTPS on loopback.
#include <gtest/gtest.h>

#include "ra_client.h"
#include "support/rasim_process.h"

namespace orv::testing {
namespace {

TEST(RasimProtocolTest, AnswersVersionInformationWithItsFaqAddress) {
  RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  RaClient client(rasim);
  RaAnswer answer = client.Post("/APRAWEB/MacAPInfo.jsp", "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "1.0.18.1217," + rasim.base_url() + "/APRAWEB/FAQ.jsp");
}

}  // namespace
}  // namespace orv::testing

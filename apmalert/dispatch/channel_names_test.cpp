#include "dispatch/channel_names.h"

#include <gtest/gtest.h>

namespace vantrel::apmalert {
namespace {

TEST(ChannelNamesTest, ReadsTheMarkers) {
  const struct {
    const char* channel;
    const char* alertType;
    const char* identifier;
    const char* transactionName;
    const char* parent;
    double code;
  } cases[] = {
      {"_env_prod_servicename_shop_transactionname_GET /cart_transactionregion_US", "transaction",
       "GET /cart", "GET /cart", "_env_prod_servicename_shop_transactionname_GET /cart_transactionregion_US",
       1},
      {"web01_metricschannel_system.cpu.total.norm.pct", "cpu", "cpu", "",
       "web01_metricschannel_system.cpu.total.norm.pct", 3},
      {"web01_metricschannel_system.memory.actual.free", "memory", "memory", "",
       "web01_metricschannel_system.memory.actual.free", 2},
      // A transaction whose name holds "memory" is typed by the name, but keeps its identifier.
      {"_env_p_servicename_s_transactionname_GET /memory_transactionregion_EU", "memory", "GET /memory",
       "GET /memory", "_env_p_servicename_s_transactionname_GET /memory_transactionregion_EU", 2},
      // No region marker: no identifier, but the release takes the rest of the name.
      {"_env_p_servicename_s_transactionname_GET /x", "transaction", "unknown", "GET /x",
       "_env_p_servicename_s_transactionname_GET /x", 1},
      {"no markers", "transaction", "unknown", "", "no markers", 1},
      {"_env_p_servicename_s_transactionname_GET /a_transactionregion_US_spanname_SELECT", "transaction",
       "GET /a", "GET /a", "_env_p_servicename_s_transactionname_GET /a_transactionregion_US", 1},
      // Only the piece up to the next name marker counts.
      {"_transactionname_A_transactionname_B_transactionregion_R", "transaction", "unknown", "A",
       "_transactionname_A_transactionname_B_transactionregion_R", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getAlertTypeFromChannelName(c.channel), c.alertType) << c.channel;
    EXPECT_EQ(getIdentifierFromChannelName(c.channel), c.identifier) << c.channel;
    EXPECT_EQ(getTransactionNameFromCompositeKey(c.channel), c.transactionName) << c.channel;
    EXPECT_EQ(parentChannelName(c.channel), c.parent) << c.channel;
    EXPECT_EQ(alertTypeCode(getAlertTypeFromChannelName(c.channel)), c.code) << c.channel;
  }
}

} // namespace
} // namespace vantrel::apmalert

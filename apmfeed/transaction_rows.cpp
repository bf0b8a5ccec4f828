/*
 * Turns one decoded transaction into a MonitorFeed row and, in the same pass, records its name
 * under its id in the DataStore handed in. Both addTransactionInfo overloads lead to one template,
 * so the full and the feed records get their rows from the same statements. The get functions
 * apply single field rules to a full record and touch neither row nor store.
 */
#include "transaction_rows.h"

#include "field_rules.h"
#include "row_times.h"

namespace vantrel::apmfeed {
namespace {

// Every member read here must exist in both record forms, since the template is instantiated for
// each.
template <typename Transaction>
void fillTransactionRow(structs::MonitorFeed& row, const Transaction& transaction,
                        DataStore& transactionNames) {
  // Nothing filters the id: transactions with an empty one share the key "", where the later name
  // replaces the earlier. A repeated id also renews the lifetime of its entry.
  transactionNames.Set(transaction.id, transaction.name);

  fillRowTimes(row, transaction.GetTimestamp(), transaction.duration);

  row.event = "TRANSACTION";
  row.transaction_name = transaction.name;
  row.transaction_id = transaction.id;
  row.transaction_type = getTransactionType(transaction.type);

  const auto& c = transaction.context;
  row.transaction_status = c.response.status_code;
  row.status_code_series = transaction.result;

  fillRuleFields(row, transaction);

  row.user_id = c.user.id;
  row.page_referrer = c.page.referer;
  row.experience_tbt = truncateToInt64(transaction.experience.tbt);
  // Stays a double, so a fraction such as 0.25 survives.
  row.experience_cls = static_cast<double>(transaction.experience.cls);
  row.largest_contentful_paint = transaction.marks.agent.largestContentfulPaint;
  row.first_contentful_paint = transaction.marks.agent.firstContentfulPaint;
  row.time_to_first_byte = transaction.marks.agent.timeToFirstByte;
  row.browser = transaction.user_agent.browser_name;
  row.os = transaction.user_agent.os_name;
  row.device = transaction.user_agent.device_name;
  row.location = transaction.user_location.country;
  row.state = transaction.user_location.state;
  row.latitude = transaction.user_location.latitude;
  row.longitude = transaction.user_location.longitude;
}

} // namespace

// The result of ruleFieldsOf is a temporary that ends with this statement, so the returned view
// must point at text that outlives it, never at text held inside it.
std::string_view getMethod(const structs::Transaction& transaction) {
  return methodRule(ruleFieldsOf(transaction));
}
std::string_view getRequestEndpoint(const structs::Transaction& transaction) {
  return requestEndpointRule(ruleFieldsOf(transaction));
}
std::string_view getAddress(const structs::Transaction& transaction) {
  return addressRule(ruleFieldsOf(transaction));
}
std::int64_t getPort(const structs::Transaction& transaction) {
  return portRule(ruleFieldsOf(transaction));
}
std::int64_t getResponseStatusCode(const structs::Transaction& transaction) {
  return responseStatusCodeRule(ruleFieldsOf(transaction));
}
// Returns a string of its own, which stays valid after the transaction is gone or refilled.
std::string getRequestHeaders(const structs::Transaction& transaction) {
  std::string text;
  requestHeadersRule(text, transaction);
  return text;
}
std::string getResponseHeader(const structs::Transaction& transaction) {
  std::string text;
  responseHeaderRule(text, transaction);
  return text;
}

void addTransactionInfo(structs::MonitorFeed& row, const feedrecords::Transaction& transaction,
                        DataStore& transactionNames) {
  fillTransactionRow(row, transaction, transactionNames);
}
void addTransactionInfo(structs::MonitorFeed& row, const structs::Transaction& transaction,
                        DataStore& transactionNames) {
  fillTransactionRow(row, transaction, transactionNames);
}

} // namespace vantrel::apmfeed

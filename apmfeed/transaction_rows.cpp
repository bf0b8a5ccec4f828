#include "transaction_rows.h"

#include "db_rules.h"
#include "json/encode.h"
#include "record_kind.h"
#include "row_times.h"
#include "util/parse_text.h"

namespace vantrel::apmfeed {
namespace {

DatabaseContext databaseOf(const structs::Transaction& transaction) {
  const structs::DB& db = transaction.context.db;
  return {db.system, db.statement, db.type};
}

} // namespace

std::int64_t portFromText(std::string_view port) {
  return text::parseInt64(port).value_or(0);
}

std::string_view getMethod(const structs::Transaction& transaction) {
  const structs::Context& c = transaction.context;
  switch (recordKindOf(transaction.type)) {
    case RecordKind::kRequest:
      return c.request.method;
    case RecordKind::kExternal:
      return c.http.method;
    case RecordKind::kDb:
      return databaseSystemRule(databaseOf(transaction), transaction.otel.attributes);
    default:
      return {};
  }
}

std::string_view getRequestEndpoint(const structs::Transaction& transaction) {
  const structs::Context& c = transaction.context;
  switch (recordKindOf(transaction.type)) {
    case RecordKind::kRequest:
      return c.request.method;
    case RecordKind::kExternal:
      return c.http.method;
    case RecordKind::kDb:
      return databaseStatementRule(databaseOf(transaction), transaction.otel.attributes);
    case RecordKind::kPage:
      return c.page.url;
    default:
      return {};
  }
}

std::string_view getAddress(const structs::Transaction& transaction) {
  const structs::Context& c = transaction.context;
  switch (recordKindOf(transaction.type)) {
    case RecordKind::kRequest:
      return c.request.url.hostname;
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return c.destination.address;
    case RecordKind::kUnknown:
      return databaseTypeRule(databaseOf(transaction), transaction.otel.attributes);
    default:
      return {};
  }
}

std::int64_t getPort(const structs::Transaction& transaction) {
  const structs::Context& c = transaction.context;
  switch (recordKindOf(transaction.type)) {
    case RecordKind::kRequest:
      return portFromText(c.request.url.port);
    case RecordKind::kExternal:
    case RecordKind::kDb:
      return c.destination.port;
    default:
      return 0;
  }
}

std::int64_t getResponseStatusCode(const structs::Transaction& transaction) {
  switch (recordKindOf(transaction.type)) {
    case RecordKind::kRequest:
      return transaction.context.response.status_code;
    case RecordKind::kExternal:
      return transaction.context.http.status_code;
    default:
      return 0;
  }
}

std::string getRequestHeaders(const structs::Transaction& transaction) {
  if (transaction.type != "request") return {};
  return json::encodeJson(transaction.context.request.headers);
}

std::string getResponseHeader(const structs::Transaction& transaction) {
  if (transaction.type != "request") return {};
  return json::encodeJson(transaction.context.response.headers);
}

void addTransactionInfo(structs::MonitorFeed& row, const structs::Transaction& transaction,
                        DataStore& transactionNames) {
  transactionNames.Set(transaction.id, transaction.name);

  const std::int64_t time = transaction.GetTimestamp();
  const std::int64_t duration = truncateToInt64(transaction.duration);
  row.start_date = toDate(time);
  row.start_time = toInstant(time);
  row.end_time = toInstantPlusDuration(time, duration);
  row.duration = duration;

  row.event = "TRANSACTION";
  row.transaction_name = transaction.name;
  row.transaction_id = transaction.id;
  row.transaction_type = getTransactionType(transaction.type);

  const structs::Context& c = transaction.context;
  row.transaction_status = c.response.status_code;
  row.status_code_series = transaction.result;

  row.method = getMethod(transaction);
  row.request_endpoint = getRequestEndpoint(transaction);
  row.request_header = getRequestHeaders(transaction);
  row.address = getAddress(transaction);
  row.port = getPort(transaction);
  row.response_header = getResponseHeader(transaction);
  row.response_status_code = getResponseStatusCode(transaction);
  if (transaction.type == "request") row.remote_address = c.request.socket.remote_address;

  row.user_id = c.user.id;
  row.page_referrer = c.page.referer;
  row.experience_tbt = truncateToInt64(transaction.experience.tbt);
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

} // namespace vantrel::apmfeed

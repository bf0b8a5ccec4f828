#include "holding.h"

#include <fmt/format.h>

#include <limits>

#include "bus_publishing.h"
#include "constants.h"
#include "util/text.h"

namespace vantrel::apmfeed {

bool getBoolFromNumber(std::int64_t value) {
  return value == 1;
}

std::chrono::nanoseconds ToMinutes(std::int64_t seconds) {
  // The largest number of seconds that a duration counted in nanoseconds can hold.
  constexpr std::int64_t kMaxSeconds = 9223372036;
  if (seconds <= 0) return std::chrono::nanoseconds(0);
  if (seconds > kMaxSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(seconds));
}

std::string durationText(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return "0s"; // windows are never negative
  std::string out;
  const auto total = static_cast<std::uint64_t>(duration.count());
  const std::uint64_t hours = total / 3'600'000'000'000ULL;
  const std::uint64_t minutes = total / 60'000'000'000ULL % 60;
  const std::uint64_t seconds = total / 1'000'000'000ULL % 60;
  const std::uint64_t fraction = total % 1'000'000'000ULL;
  if (hours > 0) out += fmt::format("{}h", hours);
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  out += std::to_string(seconds);
  if (fraction > 0) {
    std::string digits = fmt::format("{:09d}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.' + digits;
  }
  out += 's';
  return out;
}

void stream(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log) {
  log.info(texts::kForwarding);
  pub_external_redis_data(message, publisher, log);
}

void runDatastore(GenericQueue& redisRawData, const config::ConfigStruct& configuration, ModuleCells& cells,
                  PlainPublisher& publisher, logging::TaskLog& log) {
  log.info(texts::kDataStoreStart);
  cells.GlobalPayloadTopic.store("");
  cells.GlobalPayloadProfileKey.store("");
  const bool holdMode = getBoolFromNumber(configuration.Osric_Code.Mode);
  const std::chrono::nanoseconds window = ToMinutes(configuration.Osric_Code.Mode_Storage.Max_Secs);
  log.info(text::joinPieces(texts::kHoldModeIs, holdMode, texts::kWindowIs, durationText(window)));
  if (holdMode) log.warning(texts::kHoldModeUnavailable);
  while (auto item = redisRawData.pop()) stream(item->Data, publisher, log);
}

} // namespace vantrel::apmfeed

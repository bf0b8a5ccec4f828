#include "number_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantrel::apmalert {

std::string formatNormalNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The shortest round-trip digits come in scientific form ("-1.2345e+23"); they are then laid
  // out in fixed form, padded with zeros, so 1.2345678901234568e+23 reads 123456789012345680000000
  // rather than the longer-looking exact binary value.
  std::array<char, 32> buffer{};
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc{}) return "NaN"; // cannot happen: 24 characters at most
  std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  std::string out;
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const auto exponentAt = scientific.find('e');
  const int exponent = std::atoi(std::string(scientific.substr(exponentAt + 1)).c_str());
  std::string digits;
  for (char c : scientific.substr(0, exponentAt)) {
    if (c != '.') digits += c;
  }
  // value = 0.<digits> x 10^(exponent + 1)
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

} // namespace vantrel::apmalert

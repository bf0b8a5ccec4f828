// The two configuration files, config.json and apm-config.json, decoded into their records.

#include "Configuration_Core/apm_config_struct.h"
#include "Configuration_Core/config_struct.h"
#include "fuzz_support.h"
#include "json/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzzing::asText(data, size);
  vantrel::config::ConfigStruct configuration;
  (void)vantrel::json::decodeJson(configuration, text);
  vantrel::config::ApmConfigStruct apmConfiguration;
  (void)vantrel::json::decodeJson(apmConfiguration, text);
  return 0;
}

// Writing a free-form object as the feed records keep it (json::AnyObjectJson): a transaction's
// request and response headers, small objects of one-text arrays, as the load generator sends
// them. The records are reused, as the module's queues reuse them, so the texts keep their room.

#include <benchmark/benchmark.h>

#include "json/any_parts.h"
#include "json/decode.h"

namespace vantrel::json {
namespace {

constexpr const char* kRequestHeaders =
    R"({"Accept":["application/json"],"Accept-Encoding":["gzip, deflate, br"],)"
    R"("User-Agent":["Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"],)"
    R"("X-Request-Id":["4bf92f3577b34da6a3ce929d0e0e4736"]})";
constexpr const char* kResponseHeaders =
    R"({"Content-Type":["application/json; charset=utf-8"],"Content-Length":["1532"]})";

void BM_WriteHeadersObject(benchmark::State& state) {
  JsonParser requestParser;
  JsonParser responseParser;
  const simdjson::dom::object request = requestParser.parse(kRequestHeaders)->get_object().value_unsafe();
  const simdjson::dom::object response = responseParser.parse(kResponseHeaders)->get_object().value_unsafe();
  AnyObjectJson requestJson;
  AnyObjectJson responseJson;
  for (auto _ : state) {
    requestJson.replaceWith(request);
    responseJson.replaceWith(response);
    benchmark::DoNotOptimize(requestJson.json.data());
    benchmark::DoNotOptimize(responseJson.json.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteHeadersObject);

} // namespace
} // namespace vantrel::json

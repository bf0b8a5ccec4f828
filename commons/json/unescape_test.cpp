#include "json/unescape.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <random>
#include <string>
#include <vector>

namespace vantrel::json {
namespace {

// The kernels that run on this processor.
std::vector<UnescapeKernel> kernels() {
  std::vector<UnescapeKernel> out;
  for (const UnescapeKernel kernel : {UnescapeKernel::kOneByOne, UnescapeKernel::kShuffle}) {
    if (unescapeKernelRuns(kernel)) out.push_back(kernel);
  }
  return out;
}

// The body unescaped, or nothing; the body is followed by its closing quote and the slack (a
// quote among them, which the reading must not take for the closing one).
std::optional<std::string> unescaped(const std::string& body, UnescapeKernel kernel) {
  std::string padded = body + '"' + std::string(kUnescapeSlack / 2, 'x') + '"' + std::string(kUnescapeSlack, 'x');
  std::string out(body.size() + kUnescapeSlack, '\0');
  const std::optional<UnescapedText> text = unescapeStringBody(padded.data(), out.data(), kernel);
  if (!text) return std::nullopt;
  EXPECT_EQ(text->bodyBytes, body.size()) << body;
  return out.substr(0, text->length);
}

// The body as simdjson's DOM parser reads the string, or nothing when it refuses it.
std::optional<std::string> parsed(const std::string& body) {
  simdjson::dom::parser parser;
  std::string_view text;
  if (parser.parse("\"" + body + "\"").get(text)) return std::nullopt;
  return std::string(text);
}

TEST(UnescapeTest, EscapesAreReadAsTheParserReadsThemWhereverTheyStand) {
  struct Case {
    std::string escape;
    bool taken; // read here rather than left to the full parser
  };
  const Case cases[] = {
      {R"(\")", true},      {R"(\\)", true},
      {R"(\/)", true},      {R"(\b)", true},
      {R"(\f)", true},      {R"(\n)", true},
      {R"(\r)", true},      {R"(\t)", true},
      {R"(\u0041)", true},  {R"(\u00e9)", true},
      {R"(\u20AC)", true},  {R"(\u0000)", true},
      {R"(\uffff)", true},  {R"(\ud83d\ude00)", false},
      {R"(\udc00)", false}, {R"(\u12g4)", false},
      {R"(\x)", false},     {R"(\u12)", false},
  };
  constexpr std::size_t kLength = 72; // two blocks of either kernel and some of a third
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < kLength; ++at) {
      // Quotes escaped before it, plain bytes after it.
      std::string body;
      for (std::size_t k = 0; k < at / 2; ++k) body += R"(\")";
      body += std::string(at % 2, 'a') + c.escape + std::string(kLength - at, 'z');
      for (const UnescapeKernel kernel : kernels()) {
        const std::optional<std::string> out = unescaped(body, kernel);
        EXPECT_EQ(out.has_value(), c.taken)
            << c.escape << " at " << at << " kernel " << static_cast<int>(kernel);
        if (out) {
          EXPECT_EQ(out, parsed(body)) << c.escape << " at " << at << " kernel " << static_cast<int>(kernel);
        }
      }
    }
  }
}

// Documents carried as text: escapes close together, far apart and across blocks, UTF-8 between;
// runs of escaped quotes and backslashes, as a document nested twice has them.
TEST(UnescapeTest, TextFullOfEscapesIsReadAsTheParserReadsIt) {
  const std::string pieces[] = {"a",         R"(\")",       R"(\\)",    R"(\\\")",      R"(\n)",
                                R"(\u003c)", R"(\\\\\\\")", "\xc3\xa9", "\xe2\x82\xac", std::string(21, 'p'),
                                R"(\/)"};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string body;
    for (int n = static_cast<int>(random() % 200); n > 0; --n) body += pieces[random() % std::size(pieces)];
    for (const UnescapeKernel kernel : kernels()) {
      const std::optional<std::string> out = unescaped(body, kernel);
      ASSERT_TRUE(out.has_value()) << body << " kernel " << static_cast<int>(kernel);
      ASSERT_EQ(out, parsed(body)) << body << " kernel " << static_cast<int>(kernel);
    }
  }
}

// Every control byte found wherever it stands (in the blocks taken together, the single blocks
// and the bytes after them), the bytes from 0x20 up never taken for one.
TEST(UnescapeTest, ControlBytesAreFoundAtEveryPosition) {
  std::string allOthers;
  for (int c = 0x20; c < 0x100; ++c) allOthers += static_cast<char>(c);
  EXPECT_FALSE(anyControlByte(allOthers.data(), allOthers.size()));
  for (const std::size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const char control : {'\0', '\t', '\n', '\x1f'}) {
        std::string bytes(length, '\x80');
        bytes[at] = control;
        EXPECT_TRUE(anyControlByte(bytes.data(), bytes.size())) << length << " " << at;
        // Outside the bytes looked at, it does not count.
        EXPECT_FALSE(anyControlByte(bytes.data(), at)) << length << " " << at;
      }
    }
  }
}

} // namespace
} // namespace vantrel::json

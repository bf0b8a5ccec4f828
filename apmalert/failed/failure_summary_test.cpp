/*
 * Checks the exact layout of the stack trace and summary texts, then their limits. Layout tests
 * compare whole strings, so a changed blank or line break fails them. Limit tests feed input far
 * beyond each bound and look at the size, the mark and what follows it. No doubles are needed,
 * since the functions under test work only on their arguments.
 */
#include "failed/failure_summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/decode.h"

namespace vantrel::apmalert {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// `inner` holds the causes of this cause, so nested calls build a chain from the outside in.
ErrorCause cause(std::string type, std::string message, std::vector<ErrorCause> inner = {}) {
  return ErrorCause{std::move(type), std::move(message), std::move(inner), 0};
}

TEST(UnifiedTraceTest, FramesThenCausesDepthFirstWithoutIndent) {
  ErrorDetail error;
  error.exception.type = "java.lang.IllegalStateException";
  error.exception.message = "cart is locked";
  ErrorFrame full;
  full.classname = "com.shop.Cart";
  full.function = "checkout";
  full.filename = "Cart.java";
  full.lineno = 42;
  // With neither function nor file, this frame's line must end right after the class name.
  ErrorFrame classOnly;
  classOnly.classname = "com.shop.Servlet";
  error.exception.stacktrace = {full, classOnly};
  // "Errno" is nested inside the IOException, yet its line is expected with no deeper indent.
  error.exception.cause = {cause("java.io.IOException", "disk gone", {cause("Errno", "EIO")})};

  EXPECT_EQ(BuildUnifiedTrace(error),
            "java.lang.IllegalStateException: cart is locked\n"
            "    at com.shop.Cart.checkout (Cart.java:42)\n"
            "    at com.shop.Servlet\n"
            "Caused by: java.io.IOException: disk gone\n"
            "Caused by: Errno: EIO\n");
}

TEST(UnifiedTraceTest, FrameForms) {
  const struct {
    const char* classname;
    const char* function;
    const char* filename;
    std::int64_t lineno;
    const char* line;
  } cases[] = {
      {"A", "", "a.js", 0, "    at A (a.js)\n"},  // line 0: file only
      {"A", "", "a.js", -3, "    at A (a.js)\n"}, // below 1 alike
      {"A", "run", "", 7, "    at A.run\n"},      // no file: no place at all
      {"", "", "", 0, "    at \n"},               // a frame without any names
      {"", "main", "m.c", 1, "    at .main (m.c:1)\n"},
  };
  for (const auto& c : cases) {
    ErrorDetail error;
    ErrorFrame frame;
    frame.classname = c.classname;
    frame.function = c.function;
    frame.filename = c.filename;
    frame.lineno = c.lineno;
    error.exception.stacktrace = {frame};
    // The record has neither type nor message, so its head line is just ": ". The streamed c.line
    // tells which row failed.
    EXPECT_EQ(BuildUnifiedTrace(error), std::string(": \n") + c.line) << c.line;
  }
}

TEST(UnifiedTraceTest, DeepCauseChainIsCutAtTheDepthLimit) {
  // Built from the inside out so that no recursion is needed to make it.
  ErrorCause chain = cause("Leaf", "bottom");
  // 10,000 levels, far above the limit of 64. Each round wraps the chain made so far, so "9999"
  // ends up outermost and "Leaf" innermost.
  for (int depth = 0; depth < 10'000; ++depth) {
    std::vector<ErrorCause> inner;
    inner.push_back(std::move(chain));
    chain = cause("Level", std::to_string(depth), std::move(inner));
  }
  ErrorDetail error;
  error.exception.type = "Top";
  error.exception.cause = {std::move(chain)};
  const std::string trace = BuildUnifiedTrace(error);
  std::size_t lines = 0;
  for (char c : trace) lines += c == '\n' ? 1 : 0;
  // One head line, 64 cause lines and the truncation line: 66 in all.
  EXPECT_EQ(lines, 1 + kCauseDepthLimit + 1);
  EXPECT_THAT(trace, EndsWith(std::string(kCausesTruncatedLine)));
  // The chain is freed iteratively here to keep the test's own stack small.
  while (!error.exception.cause.empty()) {
    // The inner list is detached before the assignment destroys the element that owned it, so each
    // pass frees a single level.
    auto inner = std::move(error.exception.cause.front().cause);
    error.exception.cause = std::move(inner);
  }
}

TEST(UnifiedTraceTest, HugeTracesAreCutWithAMark) {
  ErrorDetail error;
  // The message alone is 196,608 bytes, three times the limit, so the frame loop stops before its
  // first frame and the final cut adds the mark.
  error.exception.message = std::string(3 * kSummarySectionLimit, 'x');
  ErrorFrame frame;
  frame.classname = "C";
  error.exception.stacktrace.assign(100'000, frame);
  const std::string trace = BuildUnifiedTrace(error);
  EXPECT_LE(trace.size(), kSummarySectionLimit + kTruncatedMark.size());
  EXPECT_THAT(trace, EndsWith(std::string(kTruncatedMark)));
}

TEST(UnifiedTraceTest, CutNeverSplitsACharacter) {
  // "é" is two bytes; a limit falling between them backs up to the character's start.
  EXPECT_EQ(capSection("aé", 2), "a" + std::string(kTruncatedMark));
  // "aé" is three bytes long, so a limit of 3 is met exactly and nothing is cut or marked.
  EXPECT_EQ(capSection("aé", 3), "aé");
}

structs::Transaction failedTransaction(std::string_view json) {
  // Starts from a default transaction, so fields the JSON leaves out keep their defaults.
  structs::Transaction transaction;
  EXPECT_TRUE(json::decodeJson(transaction, json));
  return transaction;
}

TEST(FailedTransactionSummaryTest, TitleAndBody) {
  // One header holds a list and another a number, to show that values keep their JSON form instead
  // of turning into strings.
  const auto transaction = failedTransaction(R"({"id": "tx-9", "timestamp": 1700000000000000,
    "context": {"request": {"method": "POST", "url": {"full": "http://shop/cart?a=1"},
                            "headers": {"Accept": ["text/html"], "X-N": 2}, "body": {"qty": 3}},
                "response": {"status_code": 500, "headers": {"Content-Type": "text/html"}}}})");
  // The stack text brings its own line break and the body adds one more, hence the two at the end
  // of the expected text.
  const FailureSummary summary = getFailedTransactionSummary("Boom: bad\n", transaction);
  EXPECT_EQ(summary.title, "[POST] http://shop/cart?a=1 returned 500");
  EXPECT_EQ(summary.body,
            "Timestamp: 2023-11-14T22:13:20Z\nStatus Code: 500\nTransaction ID: tx-9\nRequest Method: POST\n"
            "Full URL: http://shop/cart?a=1\n\n"
            "--- Request Headers ---\n{\n  \"Accept\": [\n    \"text/html\"\n  ],\n  \"X-N\": 2\n}\n\n"
            "--- Request Body ---\n{\n  \"qty\": 3\n}\n\n"
            "--- Response Headers ---\n{\n  \"Content-Type\": \"text/html\"\n}\n\n"
            "--- Response Body ---\n<response body not captured>\n\n"
            "--- Stack Trace ---\nBoom: bad\n\n");
}

TEST(FailedTransactionSummaryTest, MissingHeadersAndBodyReadNull) {
  const auto transaction =
      failedTransaction(R"({"id": "tx-1", "context": {"response": {"status_code": 500}}})");
  const FailureSummary summary = getFailedTransactionSummary("", transaction);
  EXPECT_THAT(summary.body, HasSubstr("--- Request Headers ---\nnull\n\n--- Request Body ---\nnull\n\n"
                                      "--- Response Headers ---\nnull\n\n"));
  // Method and URL are both empty, so the title keeps the bare brackets and the two blanks that
  // surrounded the URL.
  EXPECT_EQ(summary.title, "[]  returned 500");
}

TEST(FailedTransactionSummaryTest, HugeBodyIsCut) {
  structs::Transaction transaction;
  // 10 MiB of body and 256 KiB of stack text are each cut to about 64 KiB, so the whole stays near
  // two sections, well under the four allowed below.
  transaction.context.request.body = std::string(10 * 1024 * 1024, 'b');
  const FailureSummary summary =
      getFailedTransactionSummary(std::string(kSummarySectionLimit * 4, 's'), transaction);
  EXPECT_LT(summary.body.size(), 4 * kSummarySectionLimit);
  // The next heading directly after the mark shows that sections are cut one by one and a huge
  // body does not push out what follows.
  EXPECT_THAT(summary.body, HasSubstr(std::string(kTruncatedMark) + "\n\n--- Response Headers ---"));
}

TEST(FailedTransactionSummaryTest, HugeUrlCutsTheTitleButNotTheBodyLine) {
  structs::Transaction transaction;
  transaction.context.request.method = "GET";
  // The URL has 13 + 10,000 = 10,013 bytes: over the title's 1,024 but under the 65,536 of a body
  // section.
  transaction.context.request.url.full = "http://shop/?" + std::string(10'000, 'q');
  const FailureSummary summary = getFailedTransactionSummary("", transaction);
  // The text is plain ASCII, so the cut falls exactly on the limit: 1,024 + 16 = 1,040 bytes.
  EXPECT_EQ(summary.title.size(), kSummaryTitleLimit + kTitleTruncatedMark.size());
  EXPECT_THAT(summary.title, StartsWith("[GET] http://shop/?qqq"));
  EXPECT_THAT(summary.title, EndsWith(kTitleTruncatedMark));
  EXPECT_THAT(summary.body, HasSubstr(transaction.context.request.url.full + "\n"));
}

} // namespace
} // namespace vantrel::apmalert

/*
 * Pins how placeholders ending in "value}" are collected and filled, how a marked section is cut
 * out, and how a severity word maps to a level and a colour. The page is built from literal text,
 * so slot numbering and the final text can be compared exactly; the helpers are called directly
 * with small tables of inputs and results.
 */
#include "emailModule/mail_template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrel::apmalert {
namespace {

using ::testing::HasSubstr;

TEST(MailTemplateTest, SlotsAreCollectedLeftToRightOnePerLine) {
  auto page = MailTemplate::fromText(
      "<td>${a.value}</td>\n"
      "<td>${{b.value}</td><td>${c.value}</td>\n" // greedy: one slot up to the last "value}" of the line
      "<td style=\"color: ${severityColorCode.value}\">x</td>\n"
      "<img src=\"${environment.imagesUrl}/i.png\"><b>${d.value}</b>\n"
      "<td>${a.value}</td>\n",
      "https://icons/icon");
  ASSERT_EQ(page.slotCount(), 4u);
  page.setSeverityColor("#FF5733");
  page.fillSlot(0, "A");
  page.fillSlot(1, "B");
  page.fillSlot(2, "D");
  page.fillSlot(3, "unused"); // same text as slot 1: already replaced everywhere
  // Index 9 is past the last slot, and the call must leave the text alone.
  page.fillSlot(9, "ignored");
  EXPECT_EQ(page.text(),
            "<td>A</td>\n"
            "<td>B</td>\n"
            "<td style=\"color: #FF5733\">x</td>\n"
            "<img src=\"https://icons/icon/i.png\"><b>D</b>\n"
            "<td>A</td>\n");
}

TEST(MailTemplateTest, ExcludeComponentCutsOnlyAWellFormedSection) {
  const struct {
    const char* name;
    const char* text;
    const char* result;
  } cases[] = {
      {"Removed", "a<!--S-->b<!--E-->c", "ac"},
      {"OnlyTheFirstPair", "a<!--S-->b<!--E-->c<!--S-->d<!--E-->", "ac<!--S-->d<!--E-->"},
      {"ClosingFirst", "a<!--E-->b<!--S-->c", "a<!--E-->b<!--S-->c"},
      {"NoClosing", "a<!--S-->b", "a<!--S-->b"},
      {"NoOpening", "a<!--E-->b", "a<!--E-->b"},
  };
  // The last three rows come back unchanged: a cut needs an opening marker with a closing one
  // after it.
  for (const auto& c : cases)
    EXPECT_EQ(excludeComponentFromTemplate(c.text, "<!--S-->", "<!--E-->"), c.result) << c.name;
}

TEST(MailTemplateTest, LevelAndColourIgnoreLetterCase) {
  const struct {
    const char* severity;
    const char* level;
    const char* color;
  } cases[] = {
      {"critical", "Error", "#FF5733"},
      {"High", "Error", "#FF5733"},
      {"medium", "Info", "#ccad00"},
      {"LOW", "Warning", "#ccad00"},
      {"info", "Info", "#558042"},
      {"", "Info", ""},
      {"other", "Info", ""},
  };
  // Level and colour are separate mappings: "medium" and "LOW" share a colour but not a level. An
  // unknown or empty severity still gives "Info", but with no colour, unlike "info" itself.
  for (const auto& c : cases) {
    EXPECT_EQ(get_alertLevel(c.severity), c.level) << c.severity;
    EXPECT_EQ(get_alertColor(c.severity), c.color) << c.severity;
  }
}

TEST(MailTemplateTest, MissingFileIsAnError) {
  EXPECT_FALSE(MailTemplate::load("/nonexistent/EmailTemplate_DT.html", "x").ok());
}

} // namespace
} // namespace vantrel::apmalert

/*
 * Edits the template as plain text, without parsing HTML. Loading replaces the icon placeholders
 * and then records the exact text of each slot; later calls search for those recorded texts in the
 * current page. Slot numbers therefore stay fixed while the page changes, and filling a slot whose
 * section is already gone does nothing.
 */
#include "emailModule/mail_template.h"

#include <re2/re2.h>

#include <fstream>
#include <sstream>

#include "alert_constants.h"
#include "util/ascii.h"

namespace vantrel::apmalert {
namespace {

const RE2& slotPattern() {
  // In "<p>${a.value}</p>" this matches ">${a.value}". The outer group is needed because
  // FindAndConsume hands back the captured text. The pattern is compiled once, on first use.
  static const RE2 pattern(R"((>\$\{*.+.value\}))");
  return pattern;
}

std::vector<std::string> findSlots(std::string_view text) {
  std::vector<std::string> slots;
  // FindAndConsume moves this view past each match, which is what ends the loop.
  re2::StringPiece input(text.data(), text.size());
  std::string match;
  while (RE2::FindAndConsume(&input, slotPattern(), &match)) slots.push_back(match);
  return slots;
}

} // namespace

Result<MailTemplate> MailTemplate::load(const std::string& path, std::string_view iconsBaseUrl) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error("cannot read " + path);
  return fromText(std::move(content).str(), iconsBaseUrl);
}

MailTemplate MailTemplate::fromText(std::string text, std::string_view iconsBaseUrl) {
  MailTemplate mail;
  // Must come before the slots are collected: a recorded text still holding an icon placeholder
  // would no longer be found in the page.
  mail.text_ = replaceAll(text, kImagesUrlPlaceholder, iconsBaseUrl);
  mail.slots_ = findSlots(mail.text_);
  return mail;
}

void MailTemplate::setSeverityColor(std::string_view color) {
  text_ = replaceAll(text_, kSeverityColorPlaceholder, color);
}

// Slots with identical text are all replaced by the first value given, and an index past the end
// is ignored.
void MailTemplate::fillSlot(std::size_t index, std::string_view value) {
  if (index >= slots_.size()) return;
  std::string replacement(1, '>');
  replacement.append(value);
  text_ = replaceAll(text_, slots_[index], replacement);
}

void MailTemplate::removeSection(std::string_view openingMarker, std::string_view closingMarker) {
  text_ = excludeComponentFromTemplate(text_, openingMarker, closingMarker);
}

std::string excludeComponentFromTemplate(std::string_view templateText, std::string_view openingMarker,
                                         std::string_view closingMarker) {
  const auto start = templateText.find(openingMarker);
  const auto end = templateText.find(closingMarker);
  // Both searches start at the beginning, so a stray closing marker ahead of the opening one
  // leaves the text whole.
  if (start == std::string_view::npos || end == std::string_view::npos || end < start)
    return std::string(templateText);
  std::string out(templateText.substr(0, start));
  out += templateText.substr(end + closingMarker.size());
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty search text is found at every position without advancing, so the loop below would
  // never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  // The search continues in the source text, so inserted text is never scanned again: "aaa" with
  // "aa" replaced by "b" gives "ba".
  for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, position)) {
    out += text.substr(position, found - position);
    out += to;
    position = found + from.size();
  }
  out += text.substr(position);
  return out;
}

std::string get_alertLevel(std::string_view severity) {
  const std::string lower = text::toLower(severity);
  if (lower == "high" || lower == "critical") return "Error";
  if (lower == "low") return "Warning";
  // "medium" ends up here, although it shares its colour with "low".
  return "Info";
}

std::string get_alertColor(std::string_view severity) {
  const std::string lower = text::toLower(severity);
  if (lower == "low" || lower == "medium") return "#ccad00";
  if (lower == "high" || lower == "critical") return "#FF5733";
  if (lower == "info") return "#558042";
  return {};
}

} // namespace vantrel::apmalert

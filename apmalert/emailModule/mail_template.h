#pragma once
// The HTML template of alert mails (kEmailTemplatePath, read on every composition)
// and the rules that fill it (its marks are in alert_constants.h):
//   - "${environment.imagesUrl}" becomes the icon base URL, "${severityColorCode.value}" the
//     severity colour;
//   - value slots are the texts matched by >\$\{*.+.value} (greedy within a line, so one slot per
//     line), collected left to right once the icon placeholders are replaced; slot k is replaced,
//     everywhere its matched text occurs, by ">" and its value, so the ">" closing the tag stays;
//   - sections between an opening and a closing comment marker can be cut out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vantrel::apmalert {

class MailTemplate {
 public:
  // Reads the whole file, replaces the icon placeholders and collects the value slots.
  static Result<MailTemplate> load(const std::string& path, std::string_view iconsBaseUrl);
  // The same from template text already in memory.
  static MailTemplate fromText(std::string text, std::string_view iconsBaseUrl);

  std::size_t slotCount() const { return slots_.size(); }
  // Replaces every severity colour placeholder.
  void setSeverityColor(std::string_view color);
  // Replaces every occurrence of slot `index`'s (0-based) matched text with ">" + `value`. `value`
  // goes into the HTML as it is: escape outside values first.
  void fillSlot(std::size_t index, std::string_view value);
  // Cuts out a section with its markers; see excludeComponentFromTemplate.
  void removeSection(std::string_view openingMarker, std::string_view closingMarker);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> slots_;
};

// Cuts everything from the first opening marker to the end of the first closing marker. Unchanged
// when either marker is missing or the closing one comes first.
std::string excludeComponentFromTemplate(std::string_view templateText, std::string_view openingMarker,
                                         std::string_view closingMarker);

// Every occurrence of `from` replaced by `to`, scanning left to right.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Letter case ignored: "high"/"critical" -> "Error", "low" -> "Warning", else "Info".
std::string get_alertLevel(std::string_view severity);
// Letter case ignored: low/medium "#ccad00", high/critical "#FF5733", info "#558042", else empty.
std::string get_alertColor(std::string_view severity);

} // namespace vantrel::apmalert

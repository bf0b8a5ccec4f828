#include "util/options.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "util/parse_text.h"
#include "util/quote.h"

namespace vantrel::options {
namespace {

ParseOutcome failure(std::string message) {
  ParseOutcome outcome;
  outcome.status = ParseOutcome::Status::Error;
  outcome.message = std::move(message);
  return outcome;
}

struct CommandLine {
  std::string program = "program";
  std::vector<std::string> arguments;
  std::string summary; // what the program is, the first line of its help
};

CommandLine& commandLine() {
  static CommandLine line;
  return line;
}

} // namespace

// The returned reference stays valid for the life of the set: each entry is a separate heap object
// and no method removes one. The handles depend on this.
OptionEntry& OptionSet::add(std::string name, OptionKind kind, std::string help, std::string defaultText) {
  if (entries_.contains(name)) {
    // Two parts of the program claiming one option name is a build fault, found at load time.
    std::fprintf(stderr, "option -%s registered twice\n", name.c_str());
    std::abort();
  }
  auto entry = std::make_unique<OptionEntry>();
  // Copied, not moved, because the name is still needed as the map key below.
  entry->name = name;
  entry->kind = kind;
  entry->help = std::move(help);
  entry->defaultText = std::move(defaultText);
  if (kind == OptionKind::Text) {
    entry->text = entry->defaultText;
  } else {
    // Only the exact text "true" turns the flag on; any other default means false, without the
    // wider spellings or the error of assign().
    entry->flag = entry->defaultText == "true";
  }
  OptionEntry& ref = *entry;
  entries_.emplace(std::move(name), std::move(entry));
  return ref;
}

const OptionEntry* OptionSet::find(std::string_view name) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string.
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

// A text option accepts any value, even an empty one. A boolean is written only after its text has
// parsed, so a rejected value leaves the earlier one in place.
Result<void> OptionSet::assign(OptionEntry& entry, std::string_view value) {
  if (entry.kind == OptionKind::Text) {
    entry.text = std::string(value);
    return success();
  }
  const std::optional<bool> flag = text::parseBool(value);
  if (!flag)
    return Error("invalid boolean value " + text::quote(value) + " for -" + entry.name + ": parse error");
  entry.flag = *flag;
  return success();
}

Result<void> OptionSet::set(std::string_view name, std::string_view value) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return Error("no such option -" + std::string(name));
  return assign(*it->second, value);
}

// Walks the arguments with one index that also marks where the positional ones begin. For
// {"-crypto", "x", "-cv", "rest"}, index 0 takes index 1 as its value, index 2 sets a flag, and
// the loop stops at 3, leaving {"rest"}.
ParseOutcome OptionSet::parse(std::span<const std::string> args) {
  ParseOutcome outcome;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" is too short to be an option, so it counts as positional.
    if (arg.size() < 2 || arg[0] != '-') break; // first non-option argument
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) { // "--" ends the options
      // Steps over the "--" itself, so that it does not appear among the positional arguments.
      ++i;
      break;
    }
    std::string_view body = arg.substr(dashes);
    // Rejects a third dash, as in "---cv", and an empty name, as in "-=x".
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return failure("bad flag syntax: " + std::string(arg));

    std::string_view name = body;
    std::string_view value;
    bool hasValue = false;
    // Only the first '=' divides name from value, so "-crypto=a=b" gives "a=b". The hasValue flag
    // tells "-crypto=", an empty value, from "-crypto", which still needs one.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }

    auto it = entries_.find(name);
    if (it == entries_.end()) {
      // Tested only after the lookup has failed, so a registered option named "h" or "help" takes
      // precedence.
      if (name == "h" || name == "help") {
        outcome.status = ParseOutcome::Status::Help;
        return outcome;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }
    OptionEntry& entry = *it->second;
    if (entry.kind == OptionKind::Bool && !hasValue) {
      entry.flag = true; // a boolean alone never takes the next argument
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + std::string(name));
      // Advancing the index here keeps the loop from reading the value as an option of its own,
      // even when it starts with a dash.
      value = args[++i];
    }
    if (auto assigned = assign(entry, value); !assigned) return failure(assigned.error().message());
  }
  // When the loop consumed everything, i equals args.size() and the positional list is empty.
  outcome.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return outcome;
}

std::string OptionSet::usage(std::string_view program) const {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const auto& [name, entry] : entries_) {
    out += "  -" + name;
    if (entry->kind == OptionKind::Text) out += " string";
    out += '\n';
    std::string line = entry->help;
    // A default is shown only when it tells the reader something: a non-empty text, or a boolean
    // that starts as true.
    bool showDefault =
        entry->kind == OptionKind::Text ? !entry->defaultText.empty() : entry->defaultText == "true";
    if (showDefault) {
      if (!line.empty()) line += ' ';
      line += "(default " +
              (entry->kind == OptionKind::Text ? text::quote(entry->defaultText) : entry->defaultText) + ")";
    }
    // An option with neither help nor a default to show gets its name line alone.
    if (!line.empty()) out += "    \t" + line + '\n';
  }
  return out;
}

OptionSet& registry() {
  static OptionSet set;
  return set;
}

TextOption::TextOption(std::string name, std::string defaultValue, std::string help, OptionSet& set)
    : entry_(&set.add(std::move(name), OptionKind::Text, std::move(help), std::move(defaultValue))) {}

BoolOption::BoolOption(std::string name, bool defaultValue, std::string help, OptionSet& set)
    : entry_(&set.add(std::move(name), OptionKind::Bool, std::move(help), defaultValue ? "true" : "false")) {}

void setCommandLine(int argc, const char* const* argv) {
  CommandLine& line = commandLine();
  // With no usable argv[0] the program name is left as it was.
  if (argc > 0 && argv[0] != nullptr) {
    std::string_view path = argv[0];
    // Only the last path component is kept: "/usr/bin/prog" becomes "prog", and a name without a
    // slash is used whole.
    auto slash = path.rfind('/');
    line.program = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  // Clearing first makes a repeated call replace the arguments instead of adding to them.
  line.arguments.clear();
  for (int i = 1; i < argc; ++i) line.arguments.emplace_back(argv[i]);
}

void setProgramSummary(std::string summary) {
  commandLine().summary = std::move(summary);
}

const std::string& programName() {
  return commandLine().program;
}
const std::vector<std::string>& commandLineArguments() {
  return commandLine().arguments;
}

void parseCommandLineOrExit() {
  OptionSet& set = registry();
  ParseOutcome outcome = set.parse(commandLine().arguments);
  switch (outcome.status) {
    case ParseOutcome::Status::Ok:
      return;
    case ParseOutcome::Status::Help:
      if (!commandLine().summary.empty()) std::cout << commandLine().summary << '\n';
      std::cout << set.usage(programName()) << std::flush;
      std::exit(0); // NOLINT(concurrency-mt-unsafe): start-up, before any other thread exists
    case ParseOutcome::Status::Error:
      std::cerr << outcome.message << '\n' << set.usage(programName()) << std::flush;
      std::exit(2); // NOLINT(concurrency-mt-unsafe): as above
  }
}

} // namespace vantrel::options

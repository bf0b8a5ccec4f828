#pragma once
// Command-line options with single-dash names, registered at program load from any translation
// unit by static registration objects:
//
//   const options::TextOption crypto_flag{"crypto", "None", "Used for internal cryptography"};
//
// Accepted forms: "-name=value", "-name value", "--name" for "-name", a boolean given alone
// ("-name") or with a value ("-name=false"). Parsing stops at the first argument that is not an
// option or after "--". An unregistered option is an error (the program prints the option list
// and ends with status 2); "-h" / "-help", unless registered, ask for the option list (status 0).
//
// Threads: registration happens during static initialisation, parsing and set() on the main
// thread during start-up; afterwards values are only read, from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vantrel::options {

enum class OptionKind { Text, Bool };

// One registered option. Owned by its OptionSet; handles point at it.
struct OptionEntry {
  std::string name;
  OptionKind kind = OptionKind::Text;
  std::string help;
  std::string defaultText; // text form of the default ("None", "false")
  std::string text;        // current value of a text option
  bool flag = false;       // current value of a boolean option
};

struct ParseOutcome {
  enum class Status { Ok, Help, Error };
  Status status = Status::Ok;
  std::string message;                 // the error (Status::Error)
  std::vector<std::string> positional; // arguments left after the options
};

// A set of options. The process-wide set is registry(); tests may build their own.
class OptionSet {
 public:
  OptionSet() = default;
  OptionSet(const OptionSet&) = delete;
  OptionSet& operator=(const OptionSet&) = delete;

  // Registers an option; a name registered twice is a programming error and aborts with a message.
  OptionEntry& add(std::string name, OptionKind kind, std::string help, std::string defaultText);

  // Parses `args` (the arguments after the program name) into the registered options. Options
  // before a parse error keep the values they were given.
  ParseOutcome parse(std::span<const std::string> args);

  // Sets a registered option as if it had been given on the command line.
  Result<void> set(std::string_view name, std::string_view value);

  const OptionEntry* find(std::string_view name) const;

  // "Usage of <program>:" followed by every option in name order with its type, help and default.
  std::string usage(std::string_view program) const;

 private:
  Result<void> assign(OptionEntry& entry, std::string_view value);

  std::map<std::string, std::unique_ptr<OptionEntry>, std::less<>> entries_;
};

// The process-wide set that the registration objects join (a function-local static, so it exists
// before the first registration whatever the order of static initialisation).
OptionSet& registry();

class TextOption {
 public:
  TextOption(std::string name, std::string defaultValue, std::string help, OptionSet& set = registry());
  const std::string& value() const { return entry_->text; }
  const std::string& name() const { return entry_->name; }

 private:
  OptionEntry* entry_;
};

class BoolOption {
 public:
  BoolOption(std::string name, bool defaultValue, std::string help, OptionSet& set = registry());
  bool value() const { return entry_->flag; }
  const std::string& name() const { return entry_->name; }

 private:
  OptionEntry* entry_;
};

// Keeps the process's command line for the start-up code that parses it later (the secure bus's
// Intialization has no arguments). Called once by main().
void setCommandLine(int argc, const char* const* argv);
// One line saying what the program is; "-h" prints it before the option list.
void setProgramSummary(std::string summary);
const std::string& programName();
const std::vector<std::string>& commandLineArguments();

// Parses the kept command line into registry(). On an error prints the message and the option
// list to standard error and ends the process with status 2; on "-h" prints the program's summary
// and the option list to standard output and ends with status 0.
void parseCommandLineOrExit();

} // namespace vantrel::options

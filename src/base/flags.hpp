// Command-line options: one or two dashes, "-name value" or "-name=value", on/off options set
// only in the joined form, parsing stops at the first non-option argument or after "--".
// Errors and the option help use the texts the command line documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl {

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  void stringFlag(const std::string& name, std::string* target, const std::string& def, const std::string& usage);
  void intFlag(const std::string& name, int64_t* target, int64_t def, const std::string& usage);
  void boolFlag(const std::string& name, bool* target, bool def, const std::string& usage);

  enum class Outcome { Ok, Help, Error };
  // Parses the arguments. On Error, message() holds the one-line reason.
  Outcome parse(const std::vector<std::string>& args);
  const std::string& message() const { return message_; }
  // The arguments after the options.
  const std::vector<std::string>& args() const { return rest_; }
  // "Usage of <name>:" and one entry per option in name order.
  std::string usage() const;

 private:
  enum class Kind { String, Int, Bool };
  struct Flag {
    std::string name;
    Kind kind;
    void* target;
    std::string defText;
    std::string usage;
  };
  bool set(Flag& f, const std::string& value, bool* rangeError);
  Flag* find(const std::string& name);

  std::string name_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
  std::string message_;
};

}  // namespace zl

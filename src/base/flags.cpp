/*
 * Registered options write straight into variables the caller owns, and each register call stores
 * the default there at once. parse walks the arguments a single time, finds each name in
 * registration order and converts its value through set. It overwrites only the options it is
 * given. usage lists the options sorted by name, with their default texts.
 */
#include "base/flags.hpp"

#include <algorithm>

#include "base/number_text.hpp"
#include "base/value_text.hpp"

namespace zl {

void FlagSet::stringFlag(const std::string& name, std::string* target, const std::string& def,
                         const std::string& usage) {
  *target = def;
  // The default is kept as text so usage can compare it with the zero text of its kind.
  flags_.push_back({name, Kind::String, target, def, usage});
}

void FlagSet::intFlag(const std::string& name, int64_t* target, int64_t def, const std::string& usage) {
  *target = def;
  flags_.push_back({name, Kind::Int, target, std::to_string(def), usage});
}

void FlagSet::boolFlag(const std::string& name, bool* target, bool def, const std::string& usage) {
  *target = def;
  flags_.push_back({name, Kind::Bool, target, def ? "true" : "false", usage});
}

FlagSet::Flag* FlagSet::find(const std::string& name) {
  for (auto& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// rangeError is cleared first so that a failed String or Bool set never reports a stale range
// error; only the Int path can raise it, through parseGoInt.
bool FlagSet::set(Flag& f, const std::string& value, bool* rangeError) {
  *rangeError = false;
  switch (f.kind) {
    case Kind::String: *static_cast<std::string*>(f.target) = value; return true;
    case Kind::Int: {
      int64_t v;
      if (!parseGoInt(value, 64, &v, rangeError)) return false;
      *static_cast<int64_t*>(f.target) = v;
      return true;
    }
    case Kind::Bool: {
      // Only these twelve spellings are accepted; "yes" or "on" makes set return false.
      static const std::vector<std::string> on = {"1", "t", "T", "TRUE", "true", "True"};
      static const std::vector<std::string> off = {"0", "f", "F", "FALSE", "false", "False"};
      if (std::find(on.begin(), on.end(), value) != on.end()) {
        *static_cast<bool*>(f.target) = true;
        return true;
      }
      if (std::find(off.begin(), off.end(), value) != off.end()) {
        *static_cast<bool*>(f.target) = false;
        return true;
      }
      return false;
    }
  }
  return false;
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& args) {
  size_t i = 0;
  rest_.clear();
  while (i < args.size()) {
    const std::string& s = args[i];
    // A lone "-" or any argument that does not start with a dash stops option parsing and is kept
    // among the remaining arguments.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options and is consumed
        i++;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // name still holds any "=value" part here, so "---x", "-=x" and "--=v" are all rejected.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      message_ = "bad flag syntax: " + s;
      return Outcome::Error;
    }
    i++;
    bool hasValue = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    Flag* f = find(name);
    if (!f) {
      // help and h are recognised only when no option of that name is registered.
      if (name == "help" || name == "h") return Outcome::Help;
      message_ = "flag provided but not defined: -" + name;
      return Outcome::Error;
    }
    bool rangeError = false;
    // Bool options never take the next argument: "-v false" sets v to true and stops parsing at
    // "false", which becomes the first remaining argument.
    if (f->kind == Kind::Bool) {
      if (hasValue) {
        if (!set(*f, value, &rangeError)) {
          message_ = "invalid boolean value " + quoteGo(value) + " for -" + name + ": parse error";
          return Outcome::Error;
        }
      } else {
        set(*f, "true", &rangeError);
      }
      continue;
    }
    // A non-bool option without "=" takes the next argument as its value even when it starts with
    // a dash, so "-n -5" sets n to -5.
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) {
      message_ = "flag needs an argument: -" + name;
      return Outcome::Error;
    }
    if (!set(*f, value, &rangeError)) {
      message_ = "invalid value " + quoteGo(value) + " for flag -" + name + ": " +
                 (rangeError ? "value out of range" : "parse error");
      return Outcome::Error;
    }
  }
  // i indexes the first argument not consumed; for "-n 3 a b" it is 2, leaving {"a", "b"}.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::Ok;
}

std::string FlagSet::usage() const {
  std::string out = name_.empty() ? "Usage:\n" : "Usage of " + name_ + ":\n";
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    std::string line = "  -" + f->name;
    if (f->kind == Kind::String) line += " string";
    if (f->kind == Kind::Int) line += " int";
    // One-letter on/off options keep their help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += f->usage;
    // A default is shown only when it differs from the zero text of its kind: "", "0" or "false".
    bool zero = f->kind == Kind::String ? f->defText.empty() : f->kind == Kind::Int ? f->defText == "0"
                                                                                     : f->defText == "false";
    if (!zero) {
      line += f->kind == Kind::String ? " (default " + quoteGo(f->defText) + ")" : " (default " + f->defText + ")";
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace zl

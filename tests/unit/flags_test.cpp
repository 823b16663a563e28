/*
 * Exercises a command-line option parser through ServeOptions, which binds four options to its own
 * fields. Each case builds a fresh ServeOptions, calls parse on an argument list, then checks the
 * outcome, the bound fields, the leftover arguments from args(), the error text from message() and
 * the help text from usage().
 */
#include <gtest/gtest.h>

#include "base/flags.hpp"

namespace zl {
namespace {

// The options are registered in the constructor body, so every bound field already exists when its
// pointer is taken. After a parse with no arguments each field holds its registered default, as
// the first case below shows.
struct ServeOptions {
  FlagSet flags{"serve"};
  std::string logdir, host;
  int64_t port = 0;
  bool open = false;
  ServeOptions() {
    // An empty default adds no default suffix to the help line, so usage shows this description
    // unchanged.
    flags.stringFlag("logdir", &logdir, "", "Directory containing logs (default: platform-specific)");
    flags.intFlag("port", &port, 5858, "Port to listen on");
    flags.stringFlag("host", &host, "localhost", "Host to bind to");
    flags.boolFlag("open", &open, true, "Open browser automatically");
  }
};

// One or two leading dashes and both the name=value and separate-value forms are accepted, but an
// on/off option takes a value only after '='. A repeated option keeps its last value, so '-open=0'
// then '-open' leaves true. Parsing stops at the first word without a leading dash or at a lone
// '-', and both stay in the rest. A '--' is consumed, and '--logdir=' sets an empty value.
TEST(Flags, ParsesValuesInEveryAcceptedForm) {
  struct Case {
    std::vector<std::string> args;
    int64_t port;
    bool open;
    std::string logdir;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, 5858, true, "", {}},
      {{"--port", "9000"}, 9000, true, "", {}},
      {{"-port=9000", "-logdir", "/x"}, 9000, true, "/x", {}},
      {{"--open=false"}, 5858, false, "", {}},
      {{"-open=0", "-open"}, 5858, true, "", {}},
      // A separate value after an on/off option is a positional argument and ends parsing.
      {{"--open", "false", "--port", "9000"}, 5858, true, "", {"false", "--port", "9000"}},
      {{"word", "--logdir", "/x"}, 5858, true, "", {"word", "--logdir", "/x"}},
      {{"-", "--port", "1"}, 5858, true, "", {"-", "--port", "1"}},
      {{"--", "--port", "1"}, 5858, true, "", {"--port", "1"}},
      {{"--logdir=", "a"}, 5858, true, "", {"a"}},
  };
  for (const auto& c : cases) {
    // A fresh instance per case, because parse writes into the bound fields and keeps the leftover
    // arguments.
    ServeOptions o;
    ASSERT_EQ(o.flags.parse(c.args), FlagSet::Outcome::Ok) << o.flags.message();
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.open, c.open);
    EXPECT_EQ(o.logdir, c.logdir);
    EXPECT_EQ(o.flags.args(), c.rest);
  }
}

// Help is reported for h or help in any dash form, even with a value attached. Error texts name
// the option with one dash whatever was typed, and they tell an unparsable number apart from one
// beyond int64. Three dashes or an empty name are bad syntax.
TEST(Flags, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string message;
  } cases[] = {
      {{"-h"}, FlagSet::Outcome::Help, ""},
      {{"--help"}, FlagSet::Outcome::Help, ""},
      {{"-help=1"}, FlagSet::Outcome::Help, ""},
      {{"-version"}, FlagSet::Outcome::Error, "flag provided but not defined: -version"},
      {{"--bogus=1"}, FlagSet::Outcome::Error, "flag provided but not defined: -bogus"},
      {{"--port", "abc"}, FlagSet::Outcome::Error, "invalid value \"abc\" for flag -port: parse error"},
      {{"--port=99999999999999999999"}, FlagSet::Outcome::Error,
       "invalid value \"99999999999999999999\" for flag -port: value out of range"},
      {{"--open=maybe"}, FlagSet::Outcome::Error, "invalid boolean value \"maybe\" for -open: parse error"},
      {{"--port"}, FlagSet::Outcome::Error, "flag needs an argument: -port"},
      {{"---port=1"}, FlagSet::Outcome::Error, "bad flag syntax: ---port=1"},
      {{"-=1"}, FlagSet::Outcome::Error, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    ServeOptions o;
    // c.args[0] labels a failure; every case has at least one argument.
    EXPECT_EQ(o.flags.parse(c.args), c.outcome) << c.args[0];
    if (c.outcome == FlagSet::Outcome::Error) {
      EXPECT_EQ(o.flags.message(), c.message);
    }
  }
}

// Options appear sorted by name, not in registration order. On/off options show no type word,
// string defaults are quoted, and the empty logdir default adds nothing.
TEST(Flags, HelpListsOptionsByNameWithTheirDefaults) {
  ServeOptions o;
  EXPECT_EQ(o.flags.usage(),
            "Usage of serve:\n"
            "  -host string\n"
            "    \tHost to bind to (default \"localhost\")\n"
            "  -logdir string\n"
            "    \tDirectory containing logs (default: platform-specific)\n"
            "  -open\n"
            "    \tOpen browser automatically (default true)\n"
            "  -port int\n"
            "    \tPort to listen on (default 5858)\n");
}

}  // namespace
}  // namespace zl

/*
 * Tests the shared command-line parser against a one-to-two-operand program description. A table
 * of argument lists checks which request wins, which operands are kept and which problem is
 * reported. A program without operands checks that an operand is refused by name. The help and
 * version texts are compared whole.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::base {
namespace {

// One or two operands, so the table can reach both "missing operand" and "too many operands".
constexpr ProgramUsage kConverter{
    .name = "convert",
    .operands = "<in> [<out>]",
    .description = "Converts.",
    .min_operands = 1,
    .max_operands = 2,
};

// Puts a program path in front, where argv[0] would be, so each case lists only the arguments the
// parser reads.
ParsedCommandLine parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "/path/to/convert");
  return parse_command_line(static_cast<int>(arguments.size()), arguments.data(), kConverter);
}

TEST(CommandLine, FirstOptionDecidesAndDoubleDashEndsOptions) {
  using R = CommandLineRequest;
  struct Case {
    std::vector<const char*> arguments;
    R request;
    std::vector<std::string> operands;
    std::string problem;
  } cases[] = {
      {{"in"}, R::Run, {"in"}, ""},
      {{"in", "out"}, R::Run, {"in", "out"}, ""},
      {{"-"}, R::Run, {"-"}, ""},  // a lone dash is an operand (standard input, by custom)
      {{"--", "-in"}, R::Run, {"-in"}, ""},
      {{"--", "--help"}, R::Run, {"--help"}, ""},
      {{"--help"}, R::Help, {}, ""},
      {{"-h"}, R::Help, {}, ""},
      {{"in", "--help"}, R::Help, {}, ""},  // operands before an option do not matter
      {{"--version"}, R::Version, {}, ""},
      {{"--version", "--bogus"}, R::Version, {}, ""},
      {{"--bogus", "--help"}, R::Misused, {}, "unknown option '--bogus'"},
      {{"-platform", "xcb"}, R::Misused, {}, "unknown option '-platform'"},
      {{"--help=1"}, R::Misused, {}, "unknown option '--help=1'"},
      {{}, R::Misused, {}, "missing operand"},
      {{"a", "b", "c"}, R::Misused, {}, "too many operands"},
  };
  // Every check carries the case's arguments joined by spaces, so a failing row can be told apart
  // from the others.
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.arguments);
    std::string shown;
    for (const char* a : c.arguments) shown += std::string(a) + " ";
    EXPECT_EQ(parsed.request, c.request) << shown;
    EXPECT_EQ(parsed.operands, c.operands) << shown;
    EXPECT_EQ(parsed.problem, c.problem) << shown;
  }
}

// Unlike the converter's count-based messages, the problem here names the refused operand itself.
TEST(CommandLine, ProgramWithoutOperandsRefusesOne) {
  constexpr ProgramUsage kServer{.name = "server", .operands = {}, .description = "Serves."};
  const char* arguments[] = {"server", "extra"};
  const ParsedCommandLine parsed = parse_command_line(2, arguments, kServer);
  EXPECT_EQ(parsed.request, CommandLineRequest::Misused);
  EXPECT_EQ(parsed.problem, "unexpected operand 'extra'");
}

TEST(CommandLine, HelpAndVersionTexts) {
  // The usage line joins the program name with its operands text; the option table is fixed text.
  EXPECT_EQ(help_text(kConverter),
            "usage: convert [options] <in> [<out>]\n"
            "\n"
            "Converts.\n"
            "\n"
            "Options:\n"
            "  -h, --help     print this help and exit\n"
            "      --version  print the version and exit\n");
  // The version line is the program name followed by the shared kVersion.
  EXPECT_EQ(version_text(kConverter), "convert " + std::string(kVersion) + "\n");
}

}  // namespace
}  // namespace tovanel::base

// The command line every program answers the same way: "--help" (or "-h")
// prints the program's usage to standard output and ends with status 0,
// "--version" prints the program's name and version and ends with status
// 0, and any other argument that starts with "-" is an unknown option that
// prints the usage to standard error and ends with status 2. "--" ends the
// options: everything after it is an operand, even when it starts with "-".
// A lone "-" is an operand.
//
// The options are read left to right and the first one decides; operands
// before it do not matter. Qt-style single-dash options ("-platform") are
// unknown options too: the programs take their configuration from the
// environment only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovanel::base {

// The version every program reports: the project's version, which the build
// sets in one place (the top-level CMakeLists.txt).
extern const std::string_view kVersion;

// How one program describes its command line.
struct ProgramUsage {
  // The program's name as printed, e.g. "tovanel-trace".
  std::string_view name;
  // The operands after the name in the usage line, e.g. "<trace.jsonl>
  // [<output.json>]"; empty for a program without operands.
  std::string_view operands;
  // One paragraph (or more) saying what the program does; ends without a
  // line break.
  std::string_view description;
  // The fewest and most operands the program accepts; more or fewer is a
  // usage error like an unknown option.
  std::size_t min_operands = 0;
  std::size_t max_operands = 0;
};

enum class CommandLineRequest {
  Run,      // no option: the program does its work with `operands`
  Help,     // print the help to standard output, status 0
  Version,  // print the version to standard output, status 0
  Misused,  // an unknown option or a wrong operand count: usage to standard error, status 2
};

struct ParsedCommandLine {
  CommandLineRequest request = CommandLineRequest::Run;
  // The operands in order (only meaningful for Run).
  std::vector<std::string> operands;
  // For Misused: what was wrong, e.g. "unknown option '--bogus'".
  std::string problem;
};

// Reads argv[1..argc-1] (argv[0] is the program's path). Never fails: a
// command line that cannot be run is a Misused result.
[[nodiscard]] ParsedCommandLine parse_command_line(int argc, const char* const* argv,
                                                   const ProgramUsage& usage);

// The whole help text: the usage line, the description and the standard
// options, ending with a line break.
[[nodiscard]] std::string help_text(const ProgramUsage& usage);

// "<name> <version>\n".
[[nodiscard]] std::string version_text(const ProgramUsage& usage);

// Parses the command line and answers Help, Version and Misused by writing
// to standard output or standard error. Returns the exit status when the
// program must end now, or nothing (with the operands in `operands`) when
// it should run.
[[nodiscard]] std::optional<int> answer_command_line(int argc, const char* const* argv,
                                                     const ProgramUsage& usage,
                                                     std::vector<std::string>& operands);

}  // namespace tovanel::base

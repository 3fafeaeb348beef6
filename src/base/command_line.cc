/*
 * Parses a program's arguments into a ParsedCommandLine. answer_command_line then answers help,
 * version and misuse by writing fixed texts with write_all and picking the exit status.
 * parse_command_line writes nothing itself. Programs call answer_command_line first, and it hands
 * back the operands only when the request is Run.
 */
#include "base/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tovanel::base {

// TOVANEL_VERSION is a macro the build must define; without it this line does not compile.
const std::string_view kVersion = TOVANEL_VERSION;

namespace {

constexpr std::string_view kOptionsBlock =
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

std::string usage_line(const ProgramUsage& usage) {
  std::string line = "usage: ";
  line += usage.name;
  line += " [options]";
  if (!usage.operands.empty()) {
    line += ' ';
    line += usage.operands;
  }
  line += '\n';
  return line;
}

// Handles partial writes by moving past what was written, and retries calls interrupted by a
// signal. Any other error, or a write of zero bytes, ends output silently.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more can be said on a closed stream
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv, const ProgramUsage& usage) {
  ParsedCommandLine parsed;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry counts as an empty operand. The size check keeps a lone "-" as an operand.
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      if (argument == "--") {
        options_ended = true;
        continue;
      }
      if (argument == "--help" || argument == "-h") {
        parsed.request = CommandLineRequest::Help;
      } else if (argument == "--version") {
        parsed.request = CommandLineRequest::Version;
      } else {
        parsed.request = CommandLineRequest::Misused;
        parsed.problem = "unknown option '" + std::string(argument) + "'";
      }
      // The first option ends parsing, so arguments after it, even other options, are never read,
      // and the operands gathered so far are dropped.
      parsed.operands.clear();
      return parsed;
    }
    parsed.operands.emplace_back(argument);
  }
  // The minimum is checked first. With max_operands 0, the message names the first operand; with
  // max_operands 1 and three operands, it is "too many operands".
  if (parsed.operands.size() < usage.min_operands) {
    parsed.request = CommandLineRequest::Misused;
    parsed.problem = "missing operand";
    parsed.operands.clear();
  } else if (parsed.operands.size() > usage.max_operands) {
    parsed.request = CommandLineRequest::Misused;
    parsed.problem = usage.max_operands == 0
                         ? "unexpected operand '" + parsed.operands.front() + "'"
                         : "too many operands";
    parsed.operands.clear();
  }
  return parsed;
}

std::string help_text(const ProgramUsage& usage) {
  std::string text = usage_line(usage);
  text += '\n';
  text += usage.description;
  text += "\n\n";
  text += kOptionsBlock;
  return text;
}

std::string version_text(const ProgramUsage& usage) {
  std::string text(usage.name);
  text += ' ';
  text += kVersion;
  text += '\n';
  return text;
}

std::optional<int> answer_command_line(int argc, const char* const* argv, const ProgramUsage& usage,
                                       std::vector<std::string>& operands) {
  ParsedCommandLine parsed = parse_command_line(argc, argv, usage);
  switch (parsed.request) {
    case CommandLineRequest::Run:
      operands = std::move(parsed.operands);
      return std::nullopt;
    case CommandLineRequest::Help:
      write_all(STDOUT_FILENO, help_text(usage));
      return 0;
    case CommandLineRequest::Version:
      write_all(STDOUT_FILENO, version_text(usage));
      return 0;
    case CommandLineRequest::Misused: {
      std::string text(usage.name);
      text += ": " + parsed.problem + "\n" + usage_line(usage);
      text += "Try '";
      text += usage.name;
      text += " --help' for more information.\n";
      write_all(STDERR_FILENO, text);
      return 2;
    }
  }
  // Reached only for a value outside the four enumerators, which counts as misuse.
  return 2;
}

}  // namespace tovanel::base

// `vantor-host diff JOURNAL_A JOURNAL_B [--max N]`: compares two recordings (exit 0/1/2).
#include <iostream>
#include <string>

#include "platform/host/commands/command.h"
#include "platform/host/record/message_diff.h"

namespace {

// Filled by CLI11 during the parse through addresses taken in AddDiffOptions, hence kept in the
// static of ParsedDiff and not in a local.
struct DiffArgs {
  std::string journal_a;
  std::string journal_b;
  DiffOptions options;
};

DiffArgs& ParsedDiff() {
  static DiffArgs args;
  return args;
}

}  // namespace

void AddDiffOptions(CLI::App* command) {
  // Names without dashes are positional in CLI11 and filled in the order they are added: the first
  // bare word is A, the second B. With either missing the parse fails and RunDiffCommand is not
  // reached.
  command->add_option("JOURNAL_A", ParsedDiff().journal_a, "A recording's folder")->required();
  command->add_option("JOURNAL_B", ParsedDiff().journal_b, "The recording to compare it with")
      ->required();
  // 0 is allowed and asks for no differences to be printed.
  command
      ->add_option("--max", ParsedDiff().options.max_shown,
                   "Differences printed (the summary counts all)")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000000));
  command->footer(
      "Exit codes:\n"
      "  0    equal\n"
      "  1    not equal\n"
      "  2    either cannot be read (what was read is compared all the same)\n"
      "  100+ an argument was refused\n");
}

int RunDiffCommand(const CLI::App&, const CommandLine&) {
  return DiffRecordings(ParsedDiff().journal_a, ParsedDiff().journal_b, ParsedDiff().options,
                        std::cout, std::cerr);
}

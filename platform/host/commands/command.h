// The subcommands of vantor-host, one file each (commands/NAME.cc): each adds its options
// to its CLI11 subcommand and runs it once parsed. main.cc lists them in a table.
#ifndef VANTOR_PLATFORM_HOST_COMMANDS_COMMAND_H_
#define VANTOR_PLATFORM_HOST_COMMANDS_COMMAND_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// The whole command line (argv), for the recordings' start.
using CommandLine = std::vector<std::string>;

struct Command {
  const char* name;
  const char* description;
  // Adds the subcommand's arguments and options; what they parse into lives with the
  // command.
  void (*add_options)(CLI::App* command);
  // Once the subcommand is parsed; returns the process's exit code.
  int (*run)(const CLI::App& command, const CommandLine& command_line);
};

void AddScriptOptions(CLI::App* command);
int RunScriptCommand(const CLI::App& command, const CommandLine& command_line);
void AddDemoOptions(CLI::App* command);
int RunDemoCommand(const CLI::App& command, const CommandLine& command_line);
void AddLatencyOptions(CLI::App* command);
int RunLatencyCommand(const CLI::App& command, const CommandLine& command_line);
void AddRunOptions(CLI::App* command);
int RunRunCommand(const CLI::App& command, const CommandLine& command_line);
void AddCheckOptions(CLI::App* command);
int RunCheckSubcommand(const CLI::App& command, const CommandLine& command_line);
void AddDiffOptions(CLI::App* command);
int RunDiffCommand(const CLI::App& command, const CommandLine& command_line);
void AddReplayOptions(CLI::App* command);
int RunReplayCommand(const CLI::App& command, const CommandLine& command_line);
void AddServiceOptions(CLI::App* command);
int RunServiceCommand(const CLI::App& command, const CommandLine& command_line);
void AddListenOptions(CLI::App* command);
int RunListenCommand(const CLI::App& command, const CommandLine& command_line);

#endif  // VANTOR_PLATFORM_HOST_COMMANDS_COMMAND_H_

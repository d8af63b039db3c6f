// The options several subcommands take, each declared here once: the plug-in, the
// configuration, the output modes, the operator's log, the status document and /metrics,
// the recording, publishing through NATS, the kept folder.
#ifndef VANTOR_PLATFORM_HOST_COMMANDS_COMMON_OPTIONS_H_
#define VANTOR_PLATFORM_HOST_COMMANDS_COMMON_OPTIONS_H_

#include <string>

#include <CLI/CLI.hpp>

#include "platform/host/session/session.h"

// --plugin; *path starts as the plug-in beside the host.
// The exit-code line of a stop cut short, in the help of every command that runs the loops.
constexpr char kStopCutExitLine[] =
    "  4    a second request to stop during the stop, or a stop over 30 s: ended at once\n";

void AddPluginOption(CLI::App* command, std::string* path);
// --config, the INI the plug-in is handed (help: what the command does with it).
CLI::Option* AddConfigOption(CLI::App* command, std::string* path,
                             const char* help = "INI configuration handed to the plug-in");
// --json (help: what it prints instead) and --quiet; --quiet excludes a --json added before it.
void AddJsonFlag(CLI::App* command, bool* json,
                 const char* help = "Print every event as JSON instead of the view");
void AddQuietFlag(CLI::App* command, bool* quiet);
// --log and --log-keep.
void AddLogOptions(CLI::App* command, SessionOptions* options);
// --status and --metrics.
void AddServeOptions(CLI::App* command, SessionOptions* options);
// Makes the folder of --status's document (with the one routine that makes --log's); false,
// told on standard error, when it cannot be made: the host is not to start.
bool MakeServeFolders(const SessionOptions& options);
// --publish, --publish-prefix, --publish-stream and --publish-queue.
// A word NATS takes as a subject's word and as a stream's name: no '.', '*', '>', slash,
// blank or control character.
CLI::Validator NatsWord();
void AddPublishOptions(CLI::App* command, SessionOptions* options);
// --record.
void AddRecordOption(CLI::App* command, std::string* dir);
// --keep, for a temporary folder.
void AddKeepFlag(CLI::App* command, bool* keep);

#endif  // VANTOR_PLATFORM_HOST_COMMANDS_COMMON_OPTIONS_H_

/*
 * Registers the options that several subcommands share, so that spelling, help and limits are the
 * same wherever they appear. The functions bind CLI11 options to storage the caller owns; CLI11
 * writes there during the parse, after these functions have returned, so the storage has to last
 * until then. Refusals that depend on the text alone are attached here as checks and happen in the
 * parse. MakeServeFolders is the exception: it runs after the parse, because it touches the disk.
 */
#include "platform/host/commands/common_options.h"

#include <algorithm>
#include <iostream>

#include "platform/host/core/plugin_library.h"
#include "platform/host/operate/operator_log.h"

// The default is written into *path before the option is bound, so a command line without --plugin
// leaves it standing and a given one overwrites it. A value the caller put there earlier is lost.
void AddPluginOption(CLI::App* command, std::string* path) {
  *path = PluginLibrary::DefaultPath();
  command->add_option("--plugin", *path, "The plug-in library (default: beside the host)");
}

// Returns the option so that a caller can add its own conditions, such as required(). No check is
// attached: a path to a missing file passes the parse.
CLI::Option* AddConfigOption(CLI::App* command, std::string* path, const char* help) {
  return command->add_option("--config", *path, help);
}

void AddJsonFlag(CLI::App* command, bool* json, const char* help) {
  command->add_flag("--json", *json, help);
}

// Call it after AddJsonFlag. The lookup finds only options already on the command; without --json
// it gives null and --quiet is added with no exclusion and no complaint.
void AddQuietFlag(CLI::App* command, bool* quiet) {
  CLI::Option* option = command->add_flag("--quiet", *quiet, "Print only the summary, as JSON");
  // Each names what the output is: given both, neither would be what was asked for.
  if (CLI::Option* json = command->get_option_no_throw("--json")) option->excludes(json);
}

void AddLogOptions(CLI::App* command, SessionOptions* options) {
  command->add_option("--log", options->log_path,
                      "The operator's log: FILE, each past day moved to FILE's name with the "
                      "date before the extension (run.2027-01-01.log); - for standard error "
                      "with journald's priorities");
  command
      ->add_option("--log-keep", options->log_keep,
                   "Days of the log kept, today's FILE included (0: all; default 7)")
      ->check(CLI::Range(0, 65535));
}

void AddServeOptions(CLI::App* command, SessionOptions* options) {
  command->add_option("--status", options->status_path,
                      "A JSON status document, rewritten each second");
  command->add_option("--metrics", options->metrics_address,
                      "Serve /metrics and /health on exactly this HOST:PORT, e.g. 127.0.0.1:9464; "
                      "none unless given");
}

void AddRecordOption(CLI::App* command, std::string* dir) {
  command->add_option("--record", *dir, "Record the day into this folder (a new or empty one)");
}

// A word NATS takes as a subject's word and as a stream's name. A control character is
// refused with the blanks: a line break would end the client's PUB line, so that the server
// drops the connection at each message.
CLI::Validator NatsWord() {
  // CLI11 reads an empty string from the validator as acceptance and any other text as the reason
  // for refusing.
  return CLI::Validator(
      [](const std::string& word) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, compare below the blank and be refused as a control character. As 195 it passes.
        const bool control = std::any_of(word.begin(), word.end(), [](char c) {
          return static_cast<unsigned char>(c) < ' ' || c == '\x7f';
        });
        // An empty word needs its own test, since find_first_of finds nothing in it. The blank is
        // in this list because the control test takes only what lies below it. So "a.b" is refused
        // for its dot and "a-b" passes.
        return word.empty() || control || word.find_first_of(".*>/\\ ") != std::string::npos
                   ? std::string(
                         "a word without '.', '*', '>', slashes, blanks or control "
                         "characters")
                   : std::string();
      },
      "WORD");
}

void AddPublishOptions(CLI::App* command, SessionOptions* options) {
  // Kept for the needs(urls) calls below: a prefix, stream or queue given without --publish is
  // refused in the parse.
  CLI::Option* urls = command->add_option(
      "--publish", options->publish_urls,
      "Publish every push, the alarm's lines and a heartbeat to these NATS servers: "
      "nats://HOST:PORT[,nats://HOST:PORT...] (Linux builds only)");
  command
      ->add_option("--publish-prefix", options->publish_prefix,
                   "The subjects' first word: PREFIX.G.FUNCTION.CODE (default vantor)")
      ->needs(urls)
      ->check(NatsWord());
  command
      ->add_option("--publish-stream", options->publish_stream,
                   "Publish through this JetStream stream, made when missing, keeping each "
                   "subject's last message; every message acknowledged")
      ->needs(urls)
      ->check(NatsWord());
  // At least 1 and at most 16777216 messages; 0 is refused and does not mean unbounded. Both
  // bounds are long because Range takes one type for the two.
  command
      ->add_option("--publish-queue", options->publish_queue,
                   "Messages held for the publishing thread (default 65536); more are dropped, "
                   "counted and told in the log")
      ->needs(urls)
      ->check(CLI::Range(1L, 16L * 1024 * 1024));
}

void AddKeepFlag(CLI::App* command, bool* keep) {
  command->add_flag("--keep", *keep, "Keep the temporary folder at exit (--folder's is kept)");
}

// Call it after the parse and before the session starts. Without --status the first test ends it
// and no folder is made.
bool MakeServeFolders(const SessionOptions& options) {
  std::string error;
  if (options.status_path.empty() || OperatorLog::MakeFolderOf(options.status_path, &error))
    return true;
  std::cerr << "vantor-host: --status: " << error << "\n";
  return false;
}

#include "platform/host/session/demo.h"

#include "platform/host/session/session_run.h"

int RunDemo(const std::string& plugin_path, const DemoOptions& given) {
  DemoOptions options = given;
  Session session;
  if (!session.Open(&options)) return 2;
  session.log.Info(OperatorLog::StartLine(options.command_line, ""));  // its own configuration
  if (!session.publishing.Start(options, session.screen, &session.tracker)) return 2;
  const Screen& screen = session.screen;
  DemoDay day;
  std::string error;
  if (!day.Make(options, &error)) {
    Fail(screen, error);
    return 2;
  }
  Host host(session.Output(options));
  if (!host.Load(plugin_path, day.ini, &error)) {
    Fail(screen, error);
    return 2;
  }
  // Opened last, so that a host that cannot start leaves no recording behind (the folder
  // could not be recorded into again).
  if (!session.recording.Open(options.record_dir, "--record", screen)) return 2;
  session.log.Info("the demo loads the plug-in " + plugin_path + " with the configuration " +
                   day.ini + " (" + session.descriptors + ")");
  // The day's first versions are recorded before the simulator rewrites them.
  session.recording.Start(&host, "demo", plugin_path, day.ini, day.tmpl, options.command_line, {});
  day.sim->Start();
  SessionParts parts = session.Parts(&host, &day.tmpl);
  parts.files = {{"mktdt04", day.folder + "/mktdt04.txt"},
                 {"trdses04", day.folder + "/trdses04.txt"}};
  parts.sim = day.sim.get();
  parts.folder = day.folder;
  const int rc = RunLoops(options, parts);
  host.Unload();
  session.recording.Stop();
  session.log.Info("the demo ends with exit code " + std::to_string(rc));
  return rc;
}

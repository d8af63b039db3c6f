// The preflight's look at the template beside the host executable and at the plug-in library.
#include <string>

#include "external/osal.h"
#include "platform/host/check/checker.h"
#include "platform/host/core/plugin_library.h"
#include "support/template_path.h"

namespace vantor::host_check {

// Picks the template's path, the option's or else the one beside the executable, then looks at
// what is there and parses it into template_. A failure leaves loads false with t.error set and
// one finding added. CheckFileOf reads that flag and judges names or asks the analyzers only when
// it is true, so this step must come before the files.
void Checker::CheckTemplate() {
  CheckReport::Library& t = report_.template_file;
  t.checked = true;
  t.path = options_.template_path;
  if (t.path.empty()) {
    char path[kPathSize + 32];
    if (TemplatePathBesideExecutable(path, sizeof(path)) != 0) {
      t.error = "the host executable's folder is unknown or too long";
      Add(Severity::kError, "template", 0, t.error);
      return;
    }
    // Kept in the report because Analyze later hands this same path to the analyzers.
    t.path = path;
  }
  const std::string kind = OsFileKind(t.path.c_str());
  if (kind != "a regular file") {
    t.found = false;
    t.error = kind == "nothing" ? "not found" : "it is " + kind;
    Add(Severity::kError, "template", 0, "the template " + t.path + ": " + t.error,
        "the plug-in reads HGTTemplate.xml beside the host executable; without it no file "
        "is read");
    return;
  }
  t.found = true;
  std::string error;
  if (!vantor::analyzer::LoadTemplate(t.path, &template_, &error)) {
    t.error = error;
    Add(Severity::kError, "template", 0, "the template " + t.path + " does not load: " + error);
    return;
  }
  t.loads = true;
  t.layouts = static_cast<int>(template_.files.size());
}

// Stops at the first failure, with one error finding and loads still false. Unlike the template's,
// this result is not used by the checks of the files.
void Checker::CheckPlugin() {
  CheckReport::Library& p = report_.plugin;
  p.checked = true;
  p.path = options_.plugin_path.empty() ? PluginLibrary::DefaultPath() : options_.plugin_path;
  const std::string kind = OsFileKind(p.path.c_str());
  if (kind != "a regular file") {
    p.error = kind == "nothing" ? "not found" : "it is " + kind;
    Add(Severity::kError, "plugin", 0, "the plug-in " + p.path + ": " + p.error,
        "give the library with --plugin, or put it beside vantor-host");
    return;
  }
  p.found = true;
  PluginLibrary library;  // loaded and resolved, never initialised
  std::string error;
  if (!library.Open(p.path, &error)) {
    p.error = error;
    Add(Severity::kError, "plugin", 0, error);
    return;
  }
  // Only the answer is kept: the library is released before loads is set.
  library.Close();
  p.loads = true;
}

}  // namespace vantor::host_check

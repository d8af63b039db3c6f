// Feeds arbitrary text to the template parser, then uses what it accepts: match file names
// and write the template back out. Nothing may crash or hang.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/analyzer/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string xml(reinterpret_cast<const char*>(data), size);
  vantor::analyzer::Template t;
  std::string error;
  if (!vantor::analyzer::ParseTemplate(xml, &t, &error)) return 0;
  t.Match("mktdt04.txt");
  t.Match("C:\\hq\\reff041219.txt");
  for (const auto& f : t.files) f.Find("MD401", 5);
  vantor::analyzer::Template back;
  if (!vantor::analyzer::ParseTemplate(vantor::analyzer::TemplateXml(t), &back, &error)) abort();
  return 0;
}

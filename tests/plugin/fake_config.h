// An IHostConfig over a map, for tests that hand the plug-in a configuration.
#ifndef VANTOR_TESTS_PLUGIN_FAKE_CONFIG_H_
#define VANTOR_TESTS_PLUGIN_FAKE_CONFIG_H_

#include <stdlib.h>

#include <map>
#include <string>
#include <utility>

#include "external/host_config.h"

// Values are held as text under their section and key together, so one key can differ between
// sections. Neither name may be null, since both become std::string for the look-up.
class FakeConfig final : public IHostConfig {
 public:
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    values_[{section, key}] = value;
  }
  void Erase(const std::string& section, const std::string& key) { values_.erase({section, key}); }

  const char* VANTOR_STDCALL GetString(const char* section, const char* key,
                                       const char* defaultValue) override {
    auto it = values_.find({section, key});
    // The pointer refers to the stored text and lasts until that entry is set again or erased.
    return it == values_.end() ? defaultValue : it->second.c_str();
  }
  int VANTOR_STDCALL GetInt(const char* section, const char* key, int defaultValue) override {
    auto it = values_.find({section, key});
    // The default covers only a missing entry: stored text that is not a number, such as "abc",
    // gives 0.
    return it == values_.end() ? defaultValue : atoi(it->second.c_str());
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

#endif  // VANTOR_TESTS_PLUGIN_FAKE_CONFIG_H_

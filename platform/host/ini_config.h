// The host's configuration: an INI file offered to the plug-in as IHostConfig.
// Section and key names are taken literally (a key such as "vantor.dll_G_enable" is one key).
#ifndef VANTOR_PLATFORM_HOST_INI_CONFIG_H_
#define VANTOR_PLATFORM_HOST_INI_CONFIG_H_

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "external/host_config.h"

class IniConfig final : public IHostConfig {
 public:
  // Reads an INI file; false with *error on a file that cannot be read or parsed.
  bool Load(const std::string& path, std::string* error);
  bool LoadText(const std::string& text, std::string* error);

  // The text stays valid while the configuration lives, so look-ups on several threads at
  // once are safe.
  const char* VANTOR_STDCALL GetString(const char* section, const char* key,
                                       const char* defaultValue) override;
  // A value that is not a whole decimal integer gives defaultValue.
  int VANTOR_STDCALL GetInt(const char* section, const char* key, int defaultValue) override;

 private:
  const std::string* Find(const char* section, const char* key) const;

  boost::property_tree::ptree tree_;
};

#endif  // VANTOR_PLATFORM_HOST_INI_CONFIG_H_

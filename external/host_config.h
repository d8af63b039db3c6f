// The host's configuration object, as the plug-in reads it: look-ups by section and key.
#ifndef VANTOR_EXTERNAL_HOST_CONFIG_H_
#define VANTOR_EXTERNAL_HOST_CONFIG_H_

#include "external/callconv.h"

class IHostConfig {
 public:
  // The text of section/key, or defaultValue when there is none. A null result means no
  // text at all. The text stays valid until the next look-up on this object; copy it.
  virtual const char* VANTOR_STDCALL GetString(const char* section, const char* key,
                                               const char* defaultValue) = 0;
  // The integer of section/key, or defaultValue when there is none or it is no integer.
  virtual int VANTOR_STDCALL GetInt(const char* section, const char* key, int defaultValue) = 0;

 protected:
  ~IHostConfig() = default;
};

#endif  // VANTOR_EXTERNAL_HOST_CONFIG_H_

#include "platform/host/ini_config.h"

#include <errno.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include <boost/property_tree/ini_parser.hpp>

namespace {

bool Parse(std::istream& in, boost::property_tree::ptree* tree, std::string* error) {
  try {
    boost::property_tree::ptree parsed;
    boost::property_tree::ini_parser::read_ini(in, parsed);
    tree->swap(parsed);
    return true;
  } catch (const boost::property_tree::ini_parser_error& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}

}  // namespace

bool IniConfig::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error != nullptr) *error = "cannot open " + path;
    return false;
  }
  return Parse(in, &tree_, error);
}

bool IniConfig::LoadText(const std::string& text, std::string* error) {
  std::istringstream in(text);
  return Parse(in, &tree_, error);
}

const std::string* IniConfig::Find(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  // find() takes the name as it is: no path splitting at '.'.
  auto sec = tree_.find(section);
  if (sec == tree_.not_found()) return nullptr;
  auto item = sec->second.find(key);
  if (item == sec->second.not_found()) return nullptr;
  return &item->second.data();
}

const char* VANTOR_STDCALL IniConfig::GetString(const char* section, const char* key,
                                                const char* defaultValue) {
  const std::string* value = Find(section, key);
  return value != nullptr ? value->c_str() : defaultValue;
}

int VANTOR_STDCALL IniConfig::GetInt(const char* section, const char* key, int defaultValue) {
  const std::string* value = Find(section, key);
  if (value == nullptr || value->empty()) return defaultValue;
  errno = 0;
  char* end = nullptr;
  long n = strtol(value->c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < -2147483647L - 1 || n > 2147483647L) return defaultValue;
  return static_cast<int>(n);
}

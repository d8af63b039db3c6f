// vantor-decode: prints packed tables and ESB messages captured to files as JSON.
#include <stdio.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "external/messaging.h"
#include "platform/sdk/decode_json.h"
#include "vantor_version.h"

namespace {

// A quote message as the plug-in sends one: a packed row in item 8 of function 112202.
std::string BuildSample() {
  // The result stays empty when either object could not be made.
  IPacker* packer = NewPacker(2);
  IESBMessage* message = NewESBMessage(0);
  std::string bytes;
  if (packer != nullptr && message != nullptr) {
    packer->AddRef();
    message->AddRef();
    packer->BeginPack();
    // The fields are declared first and the values follow in the same order, five of each making
    // one row: 'G' is the exchange_type and 12345600 the business_amount. A field added here needs
    // its value at the same place below.
    packer->AddField("exchange_type", 'S', 255, 4);
    packer->AddField("stock_code", 'S', 255, 4);
    packer->AddField("stock_name", 'S', 255, 4);
    packer->AddField("last_price", 'S', 255, 4);
    packer->AddField("business_amount", 'I', 255, 4);
    packer->AddChar('G');
    packer->AddStr("00700");
    packer->AddStr("\xCC\xDA\xD1\xB6\xBF\xD8\xB9\xC9");  // 腾讯控股 in GBK
    packer->AddStr("350.200");
    packer->AddInt(12345600);
    packer->EndPack();
    message->Prepare(0, 112202);
    // The packed bytes are taken only after EndPack has closed the table.
    message->GetItem(8)->SetRawData(packer->GetPackBuf(), packer->GetPackLen());
    message->GetItem(53)->SetInt(11);
    int length = 0;
    void* buffer = message->GetBuffer(&length);
    // Copied out before the Release calls below, so the result does not depend on the message's
    // own buffer.
    bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(length));
  }
  if (packer != nullptr) packer->Release();
  if (message != nullptr) message->Release();
  return bytes;
}

bool ReadAll(const std::string& path, std::string* out) {
  // Binary mode matters on Windows, where text mode would alter line-end bytes inside the packed
  // data. An empty file is read successfully as an empty string.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Prints packed tables and ESB message files as JSON, one line per file."};
  app.set_version_flag("--version", "vantor-decode " VANTOR_VERSION_TEXT);
  std::vector<std::string> files;
  std::string sample_path;
  bool pretty = false;
  app.add_option("files", files, "Files holding one packed table or one ESB message each");
  app.add_option("--write-sample", sample_path, "Write a sample quote message to this file first");
  app.add_flag("--pretty", pretty, "Indent the JSON");
  app.footer(
      "Exit codes:\n"
      "  0    every file decoded\n"
      "  1    a file could not be read or decoded (its line holds the error), or the sample not "
      "written\n"
      "  2    nothing to do (no file, no --write-sample)\n"
      "  100+ an argument was refused\n");
  CLI11_PARSE(app, argc, argv);

  if (!sample_path.empty()) {
    std::string sample = BuildSample();
    std::ofstream out(sample_path, std::ios::binary);
    out.write(sample.data(), static_cast<std::streamsize>(sample.size()));
    if (!out) {
      std::cerr << "vantor-decode: cannot write " << sample_path << "\n";
      return 1;
    }
  }
  if (files.empty() && sample_path.empty()) {
    std::cerr << app.help();
    return 2;
  }
  int status = 0;
  for (const std::string& path : files) {
    std::string bytes;
    vantor::sdk::Json json;
    if (!ReadAll(path, &bytes)) {
      json = {{"file", path}, {"error", "cannot read the file"}};
      status = 1;
    } else {
      json = vantor::sdk::BufferToJson(bytes.data(), bytes.size());
      if (json.contains("error")) status = 1;
      json["file"] = path;
    }
    std::cout << json.dump(pretty ? 2 : -1) << "\n";
  }
  return status;
}

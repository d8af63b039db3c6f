// vantor-gen: writes exchange files for N synthetic or the sample securities.
//   vantor-gen --layout mktdt04 --out mktdt04.txt --count 3000 --seed 7
//   vantor-gen --sample --all data --date 20261219
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"

namespace {

bool Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes the exchange's files of the southbound market, complete or torn."};
  std::string template_path = "HGTTemplate.xml";
  std::string layout, out_path, all_dir, tear_name = "none";
  int count = 30, permille = 0;
  uint64_t seed = 1;
  bool sample = false;
  vantor::gen::Market market;
  app.add_option("--template", template_path, "Template with the layouts");
  app.add_option("--layout", layout, "mktdt04, trdses04, reff04, zxjc or exra04");
  app.add_option("--out", out_path, "File to write");
  app.add_option("--all", all_dir, "Write all five files into this folder, dated names");
  app.add_option("--count", count, "Synthetic securities")->check(CLI::Range(1, 99999));
  app.add_flag("--sample", sample, "The sample securities instead of synthetic ones");
  app.add_option("--seed", seed, "Seed of the synthetic market");
  app.add_option("--date", market.date, "Trading date YYYYMMDD");
  app.add_option("--time", market.time, "Time HH:MM:SS.sss");
  app.add_option("--status", market.status, "Market status of the headers");
  app.add_option("--move", permille, "Move prices of this many securities per thousand");
  app.add_flag("--closing-auction", market.closing_auction, "Add MD405 price limits");
  app.add_flag("--vcm", market.volatility_control, "Add an MD404 row");
  app.add_option("--tear", tear_name, "none, cut, no-trailer, bad-checksum, bad-length");
  CLI11_PARSE(app, argc, argv);

  static const std::map<std::string, vantor::gen::Tear> kTears = {
      {"none", vantor::gen::Tear::kNone},
      {"cut", vantor::gen::Tear::kCutMidRecord},
      {"no-trailer", vantor::gen::Tear::kNoTrailer},
      {"bad-checksum", vantor::gen::Tear::kBadChecksum},
      {"bad-length", vantor::gen::Tear::kBadBodyLength}};
  auto tear = kTears.find(tear_name);
  if (tear == kTears.end()) {
    std::cerr << "vantor-gen: unknown --tear " << tear_name << "\n";
    return 2;
  }
  vantor::analyzer::Template tmpl;
  std::string error;
  if (!vantor::analyzer::LoadTemplate(template_path, &tmpl, &error)) {
    std::cerr << "vantor-gen: " << error << "\n";
    return 1;
  }
  market.securities =
      sample ? vantor::gen::SampleSecurities() : vantor::gen::SyntheticSecurities(count, seed);
  if (permille > 0) vantor::gen::MoveMarket(&market, permille, seed + 1);

  std::map<std::string, std::string> targets;  // layout -> path
  if (!all_dir.empty()) {
    std::string mmdd = market.date.size() == 8 ? market.date.substr(4) : "0000";
    targets = {{"mktdt04", all_dir + "/mktdt04.txt"},
               {"trdses04", all_dir + "/trdses04.txt"},
               {"reff04", all_dir + "/reff04" + mmdd + ".txt"},
               {"zxjc", all_dir + "/zxjc" + mmdd + ".txt"},
               {"exra04", all_dir + "/exra04" + mmdd + ".txt"}};
  } else if (!layout.empty() && !out_path.empty()) {
    targets[layout] = out_path;
  } else {
    std::cerr << app.help();
    return 2;
  }
  for (const auto& [name, path] : targets) {
    std::string bytes;
    if (!vantor::gen::WriteFile(tmpl, name, market, tear->second, &bytes, &error) ||
        !Save(path, bytes)) {
      std::cerr << "vantor-gen: " << path << ": " << (error.empty() ? "cannot write" : error)
                << "\n";
      return 1;
    }
  }
  return 0;
}

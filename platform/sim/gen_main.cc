// vantor-gen: writes exchange files for N synthetic or the sample securities.
//   vantor-gen --layout mktdt04 --out mktdt04.txt --count 3000 --seed 7
//   vantor-gen --sample --all data --date 20261219
// The template is the one beside the executable and the date today's unless given; missing
// output folders are made.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "platform/sim/tool_args.h"
#include "support/template_path.h"
#include "vantor_version.h"

namespace {

bool Save(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends as they are. A translated line feed would add bytes that the body
  // length and checksum in the file do not cover.
  std::ofstream out(path, std::ios::binary);
  // If the file did not open, the stream is already in a failed state, the write does nothing and
  // the function returns false.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes the exchange's files of the southbound market, complete or torn."};
  app.set_version_flag("--version", "vantor-gen " VANTOR_VERSION_TEXT);
  // --help shows every option's default.
  app.option_defaults()->always_capture_default();
  std::string template_path = TemplateBesideExecutable();
  std::string layout, out_path, all_dir, tear_name = "none";
  int count = 30, permille = 0;
  uint64_t seed = 1;
  bool sample = false;
  vantor::gen::Market market;
  market.date = vantor::tools::Today();
  app.add_option("--template", template_path,
                 "Template with the layouts (default: beside this program)")
      ->check(CLI::ExistingFile);
  CLI::Option* layout_option =
      app.add_option("--layout", layout, "Which file to write")
          ->check(CLI::IsMember({"mktdt04", "trdses04", "reff04", "zxjc", "exra04"}));
  CLI::Option* out_option = app.add_option("--out", out_path, "File to write (with --layout)");
  app.add_option("--all", all_dir, "Write all five files into this folder, dated names")
      ->excludes(layout_option)
      ->excludes(out_option);
  layout_option->needs(out_option);
  out_option->needs(layout_option);
  app.add_option("--count", count, "Synthetic securities")->check(CLI::Range(1, 99999));
  app.add_flag("--sample", sample, "The sample securities instead of synthetic ones");
  app.add_option("--seed", seed, "Seed of the synthetic market")
      ->check(vantor::tools::NotNegative());
  app.add_option("--date", market.date, "Trading date (default: today)")
      ->check(vantor::tools::CalendarDate());
  app.add_option("--time", market.time, "Time of the headers")->check(vantor::tools::ClockTime());
  app.add_option("--status", market.status, "Market status of the headers")
      ->check(vantor::tools::FieldText(8));  // MktStatus is 8 wide
  app.add_option("--move", permille, "Move prices of this many securities per thousand")
      ->check(CLI::Range(0, 1000));
  app.add_flag("--closing-auction", market.closing_auction, "Add MD405 price limits");
  app.add_flag("--vcm", market.volatility_control, "Add an MD404 row");
  app.add_option("--tear", tear_name, "Write the file torn")
      ->check(CLI::IsMember({"none", "cut", "no-trailer", "bad-checksum", "bad-length"}));
  app.footer(
      "Exit codes:\n"
      "  0    the files written\n"
      "  1    the template could not be loaded or a file or folder not written\n"
      "  2    neither --all nor --layout with --out given\n"
      "  100+ an argument was refused\n");
  CLI11_PARSE(app, argc, argv);

  static const std::map<std::string, vantor::gen::Tear> kTears = {
      {"none", vantor::gen::Tear::kNone},
      {"cut", vantor::gen::Tear::kCutMidRecord},
      {"no-trailer", vantor::gen::Tear::kNoTrailer},
      {"bad-checksum", vantor::gen::Tear::kBadChecksum},
      {"bad-length", vantor::gen::Tear::kBadBodyLength}};
  const vantor::gen::Tear tear = kTears.at(tear_name);  // checked by the parser
  if (all_dir.empty() && layout.empty()) {
    std::cerr << "vantor-gen: give --all FOLDER, or --layout NAME and --out FILE\n"
              << "Run with --help for more information.\n";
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
  std::string folder = all_dir;
  if (!all_dir.empty()) {
    const std::string mmdd = market.date.substr(4);
    targets = {{"mktdt04", all_dir + "/mktdt04.txt"},
               {"trdses04", all_dir + "/trdses04.txt"},
               {"reff04", all_dir + "/reff04" + mmdd + ".txt"},
               {"zxjc", all_dir + "/zxjc" + mmdd + ".txt"},
               {"exra04", all_dir + "/exra04" + mmdd + ".txt"}};
  } else {
    targets[layout] = out_path;
    folder = std::filesystem::path(out_path).parent_path().string();
  }
  if (!folder.empty() && !vantor::tools::MakeFolder(folder, &error)) {
    std::cerr << "vantor-gen: " << error << "\n";
    return 1;
  }
  for (const auto& [name, path] : targets) {
    std::string bytes;
    if (!vantor::gen::WriteFile(tmpl, name, market, tear, &bytes, &error) || !Save(path, bytes)) {
      std::cerr << "vantor-gen: " << path << ": " << (error.empty() ? "cannot write" : error)
                << "\n";
      return 1;
    }
  }
  return 0;
}

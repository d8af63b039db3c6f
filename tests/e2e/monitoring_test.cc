// The shipped monitoring files against the host: every metric that the Prometheus alerting
// rules, their unit tests and the Grafana dashboard name is one that a running host exports
// on /metrics, every one it exports is on the dashboard, and the dashboard is a well-formed
// one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/host_runner.h"

namespace {

using Names = std::set<std::string>;

const std::string kRules = VANTOR_CONFIG_DIR "/prometheus/vantor-rules.yml";
const std::string kRulesTest = VANTOR_CONFIG_DIR "/prometheus/vantor-rules.test.yml";
const std::string kDashboard = VANTOR_CONFIG_DIR "/grafana/vantor.json";

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

// The metric names a PromQL expression reads: the names outside strings, label matchers and
// ranges that are neither a function, a keyword nor a Grafana variable ($instance).
Names MetricNames(const std::string& expr) {
  // The aggregations count as keywords: "sum by (file) (...)" has no parenthesis after "sum".
  static const Names kKeywords = {"and",  "or",      "unless",       "bool",    "offset",
                                  "inf",  "nan",     "sum",          "min",     "max",
                                  "avg",  "group",   "stddev",       "stdvar",  "count",
                                  "topk", "bottomk", "count_values", "quantile"};
  static const Names kGrouping = {"by", "without", "on", "ignoring", "group_left", "group_right"};
  Names names;
  size_t i = 0;
  // Moves i past the close that ends what opens at i, past strings within it whole.
  const auto skip_to = [&](char close) {
    const bool in_string = close == '"' || close == '\'' || close == '`';
    for (++i; i < expr.size() && expr[i] != close; ++i) {
      if (expr[i] == '\\' && in_string) {
        ++i;
      } else if (!in_string && (expr[i] == '"' || expr[i] == '\'')) {
        const char quote = expr[i];
        for (++i; i < expr.size() && expr[i] != quote; ++i) {
          if (expr[i] == '\\') ++i;
        }
      }
    }
    ++i;
  };
  while (i < expr.size()) {
    const char c = expr[i];
    if (c == '"' || c == '\'' || c == '`') {
      skip_to(c);
    } else if (c == '{') {
      skip_to('}');
    } else if (c == '[') {
      skip_to(']');
    } else if (c == '$' || std::isdigit(static_cast<unsigned char>(c))) {
      for (++i; i < expr.size() && (IsNameChar(expr[i]) || expr[i] == '.'); ++i) {
      }
    } else if (IsNameStart(c)) {
      const size_t start = i;
      while (i < expr.size() && IsNameChar(expr[i])) ++i;
      const std::string word = expr.substr(start, i - start);
      size_t next = i;
      while (next < expr.size() && expr[next] == ' ') ++next;
      const bool call = next < expr.size() && expr[next] == '(';
      if (kGrouping.count(word) != 0) {
        if (call) {
          i = next;
          skip_to(')');  // the label names grouped by
        }
      } else if (!call && kKeywords.count(word) == 0) {
        names.insert(word);
      }
    } else {
      ++i;
    }
  }
  return names;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The value of a "key: value" line of YAML, its quotes removed; "" when line is not of key.
std::string YamlValue(const std::string& line, const std::string& key) {
  std::string t = Trim(line);
  if (t.rfind("- ", 0) == 0) t = Trim(t.substr(2));
  if (t.rfind(key + ":", 0) != 0) return "";
  std::string value = Trim(t.substr(key.size() + 1));
  if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every value of key in a YAML file. A block scalar (| or >) would hide its text from this
// scan, so it fails the test instead.
std::vector<std::string> YamlValues(const std::string& path, const std::string& key) {
  std::vector<std::string> values;
  for (const std::string& line : Lines(path)) {
    const std::string value = YamlValue(line, key);
    if (value.empty()) continue;
    EXPECT_TRUE(value[0] != '|' && value[0] != '>')
        << path << ": write " << key << " on one line: " << line;
    values.push_back(value);
  }
  return values;
}

// The panels of a dashboard, those inside collapsed rows too.
void CollectPanels(const Json& panels, std::vector<Json>* out) {
  for (const Json& panel : panels) {
    if (panel.value("type", "") == "row") {
      if (panel.contains("panels")) CollectPanels(panel["panels"], out);
    } else {
      out->push_back(panel);
    }
  }
}

Json Dashboard() {
  const Json dashboard = Json::parse(ReadAll(kDashboard), nullptr, false);
  EXPECT_FALSE(dashboard.is_discarded()) << kDashboard << " is not JSON";
  return dashboard.is_discarded() ? Json::object() : dashboard;
}

std::vector<std::string> DashboardExprs() {
  std::vector<Json> panels;
  CollectPanels(Dashboard().value("panels", Json::array()), &panels);
  std::vector<std::string> exprs;
  for (const Json& panel : panels) {
    for (const Json& target : panel.value("targets", Json::array())) {
      exprs.push_back(target.value("expr", ""));
    }
  }
  return exprs;
}

// The metric families a running demo serves on /metrics, from their "# TYPE" lines (written
// for every family, those without samples yet too).
Names ExportedNames(std::string* failure) {
  const std::string scratch = E2eScratch("monitoring");
  const std::string status = scratch + "status.json";
  std::string text;
  int code = -1;
  // The status document names the port the system chose; the first one that does is read.
  // Publishing's families come with --publish: to a port nothing listens on (1, a privileged
  // one), they are there all the same (the host starts without its server).
#ifdef VANTOR_HAVE_NATS
  const std::string publish = " --publish nats://127.0.0.1:1";
#else
  const std::string publish;
#endif
  RunHost("demo --json --duration 3 --folder \"" + scratch + "day\" --status \"" + status +
              "\" --metrics 127.0.0.1:0" + publish,
          [&](const Json&) {
            if (code == 200) return;
            const Json doc = Json::parse(ReadAll(status), nullptr, false);
            if (doc.is_discarded() || !doc.is_object() || !doc["metrics"].is_string()) return;
            code = HttpGet(doc["metrics"], "/metrics", &text);
          });
  if (code != 200) *failure = "/metrics answered " + std::to_string(code) + ": " + text;
  Names names;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string hash, type, name;
    if (words >> hash >> type >> name && hash == "#" && type == "TYPE") names.insert(name);
  }
  return names;
}

TEST(MonitoringTest, MetricNamesAreReadOutOfAnExpression) {
  const struct {
    const char* expr;
    Names names;
  } cases[] = {
      {"up{job=\"vantor\"} == 0", {"up"}},
      {"absent(up{job=\"vantor\"})", {"up"}},
      {"time() - vantor_last_sweep_timestamp_seconds > 60",
       {"vantor_last_sweep_timestamp_seconds"}},
      {"sum by (instance, function) "
       "(rate(vantor_pushes_total{job=\"vantor\",instance=~\"$instance\"}"
       "[$__rate_interval]))",
       {"vantor_pushes_total"}},
      {"increase(vantor_file_refused_total[5m] offset 1h) > 0 unless on(file) vantor_stale_alarm",
       {"vantor_file_refused_total", "vantor_stale_alarm"}},
      {"max without(path) (vantor_stale_alarm{path=~\"a}b\"}) * 60 and vantor_file_age_seconds",
       {"vantor_stale_alarm", "vantor_file_age_seconds"}},
      {"vantor_file_age_seconds / ignoring (path) group_left(file) vantor_build_info",
       {"vantor_file_age_seconds", "vantor_build_info"}},
      {"1e3 * 2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MetricNames(c.expr), c.names) << c.expr;
}

TEST(MonitoringTest, EveryMetricNamedIsOneTheHostExports) {
  std::string failure;
  Names exported = ExportedNames(&failure);
  ASSERT_TRUE(failure.empty()) << failure;
  ASSERT_TRUE(exported.count("vantor_pushes_total")) << "no metric families read";
  exported.insert("up");  // Prometheus' own, for each target it scrapes
#ifndef VANTOR_HAVE_NATS
  // A build without the NATS client cannot publish: its families are the publishing host's.
  for (const char* name : {"vantor_publish_connected", "vantor_publish_reconnects_total",
                           "vantor_publish_messages_total", "vantor_publish_dropped_total",
                           "vantor_publish_last_seconds"}) {
    exported.insert(name);
  }
#endif

  std::vector<std::string> series;  // the unit tests' input series, as expressions
  for (const std::string& s : YamlValues(kRulesTest, "series")) series.push_back(s);
  const struct {
    const char* what;
    std::vector<std::string> exprs;
  } sources[] = {
      {"the alerting rules", YamlValues(kRules, "expr")},
      {"the rules' unit tests", series},
      {"the dashboard", DashboardExprs()},
  };
  for (const auto& source : sources) {
    ASSERT_FALSE(source.exprs.empty()) << source.what << ": no expressions read";
    for (const std::string& expr : source.exprs) {
      const Names names = MetricNames(expr);
      EXPECT_FALSE(names.empty()) << source.what << ": no metric in " << expr;
      for (const std::string& name : names) {
        EXPECT_TRUE(exported.count(name))
            << source.what << ": " << name << " is not exported by the host, in " << expr;
      }
    }
  }
  // And the other way: a family the host exports (publishing's too) has a panel.
  Names shown;
  for (const std::string& expr : DashboardExprs()) {
    for (const std::string& name : MetricNames(expr)) shown.insert(name);
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(shown.count(name)) << "the dashboard shows nothing of " << name;
  }
}

// Each alert says how bad it is, what happened and where the operator reads what to do.
TEST(MonitoringTest, EachAlertHasASeverityAndSaysWhatToDo) {
  std::vector<std::map<std::string, std::string>> alerts;
  for (const std::string& line : Lines(kRules)) {
    if (!YamlValue(line, "alert").empty()) alerts.emplace_back();
    for (const char* key : {"alert", "severity", "summary", "description"}) {
      const std::string value = YamlValue(line, key);
      if (!value.empty() && !alerts.empty()) alerts.back()[key] = value;
    }
  }
  ASSERT_GE(alerts.size(), 4u);
  for (const auto& alert : alerts) {
    const std::string name = alert.count("alert") ? alert.at("alert") : "?";
    ASSERT_TRUE(alert.count("severity") && alert.count("summary") && alert.count("description"))
        << name;
    EXPECT_TRUE(alert.at("severity") == "critical" || alert.at("severity") == "warning") << name;
    EXPECT_NE(alert.at("description").find("docs/host.md"), std::string::npos) << name;
  }
}

TEST(MonitoringTest, DashboardPanelsEachHaveADatasourceAndAQuery) {
  const Json dashboard = Dashboard();
  EXPECT_GE(dashboard.value("schemaVersion", 0), 36);
  bool input = false;
  for (const Json& in : dashboard.value("__inputs", Json::array())) {
    input = input ||
            (in.value("name", "") == "DS_PROMETHEUS" && in.value("pluginId", "") == "prometheus");
  }
  EXPECT_TRUE(input) << "no DS_PROMETHEUS datasource input";
  std::vector<Json> panels;
  CollectPanels(dashboard.value("panels", Json::array()), &panels);
  ASSERT_FALSE(panels.empty());
  Names ids;
  for (const Json& panel : panels) {
    const std::string title = panel.value("title", "?");
    EXPECT_TRUE(ids.insert(std::to_string(panel.value("id", 0))).second) << title << ": id reused";
    const Json source = panel.value("datasource", Json::object());
    EXPECT_EQ(source.is_object() ? source.value("uid", "") : "", "${DS_PROMETHEUS}") << title;
    const Json targets = panel.value("targets", Json::array());
    ASSERT_FALSE(targets.empty()) << title << ": no query";
    for (const Json& target : targets) {
      EXPECT_FALSE(target.value("expr", "").empty()) << title;
      EXPECT_FALSE(target.value("refId", "").empty()) << title;
    }
  }
}

// The top-level panels (rows with them) tile Grafana's grid of 24 columns: none out of it,
// none over another, a row across the whole width.
TEST(MonitoringTest, DashboardPanelsTileTheGrid) {
  struct Box {
    std::string title;
    int x, y, w, h;
  };
  std::vector<Box> boxes;
  for (const Json& panel : Dashboard().value("panels", Json::array())) {
    const Json pos = panel.value("gridPos", Json::object());
    boxes.push_back({panel.value("title", "?"), pos.value("x", -1), pos.value("y", -1),
                     pos.value("w", 0), pos.value("h", 0)});
    const Box& b = boxes.back();
    EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.w > 0 && b.h > 0 && b.x + b.w <= 24) << b.title;
    if (panel.value("type", "") == "row") {
      EXPECT_TRUE(b.x == 0 && b.w == 24 && b.h == 1) << b.title;
    }
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      const bool apart =
          a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      EXPECT_TRUE(apart) << a.title << " and " << b.title << " overlap";
    }
  }
}

}  // namespace

// Where a session's events go: besides the log file, a service's Event Log takes the
// plug-in's error lines, and the error that stops the host, and nothing else.
#include "platform/host/session/screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/os/windows_service.h"

namespace {

namespace os = vantor::host_os;

class FakeEventLog : public os::EventLog {
 public:
  void Report(os::EventType type, const std::string& text) override {
    EXPECT_EQ(type, os::EventType::kError);
    texts.push_back(text);
  }
  std::vector<std::string> texts;
};

TEST(ScreenTest, TheEventLogTakesThePluginsErrorLinesOnly) {
  struct Case {
    const char* event;
    const char* expected;  // "" when the Event Log takes none
  };
  const Case cases[] = {
      {R"({"event":"log","level":8,"category":3,"text":"文件[F]中断"})",
       "plug-in error (8): 文件[F]中断"},
      {R"({"event":"log","level":16,"category":3,"text":"no packer"})",
       "plug-in failure (16): no packer"},
      {R"({"event":"log","level":4,"category":3,"text":"a warning"})", ""},
      {R"({"event":"log","level":2,"category":3,"text":"recovered"})", ""},
      {R"({"event":"push","function":112202,"level":8})", ""},
      {R"({"cmd":"init","result":0})", ""},
  };
  FakeEventLog events;
  SessionOptions options;
  options.quiet = true;  // no summary among the cases: nothing printed
  ViewEvents state;
  StatusTracker tracker;
  const Host::Output output = OutputFor(options, &state, nullptr, &tracker);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    events.texts.clear();
    os::SetEventLog(&events);
    output(Json::parse(c.event));
    os::SetEventLog(nullptr);
    output(Json::parse(c.event));  // outside a service: no Event Log at all
    const std::vector<std::string> expected =
        *c.expected == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
    EXPECT_EQ(events.texts, expected);
  }
}

TEST(ScreenTest, AnErrorThatStopsTheHostReachesTheEventLog) {
  FakeEventLog events;
  os::SetEventLog(&events);
  Fail(Screen{}, "--metrics: address in use");
  os::SetEventLog(nullptr);
  Fail(Screen{}, "outside a service");
  EXPECT_EQ(events.texts,
            std::vector<std::string>{"the host cannot start: --metrics: address in use"});
}

}  // namespace

// Publishing through NATS on one core: the host's publisher fed the pushes a run makes (the
// scan's 620025 record and RealCall's 112202 quote) as fast as it takes them, each handed over
// as the session hands it (its --json text made from the decoded push and stamped, inside the
// timing), to a nats-server on loopback, in core NATS and through the last-value stream (file or
// memory storage). A message counts once the publisher's Stop returned: its queue drained and
// the connection flushed (a PING answered, so the server has read every one) or, through the
// stream, each acknowledged. The server: VANTOR_NATS_URL (started with -js for the stream),
// else one of the bench's own.
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include "platform/host/core/json_text.h"
#include "platform/host/operate/status.h"
#include "platform/host/publish/publisher.h"
#include "platform/host/publish/wire.h"
#include "tests/platform/host/publish/nats_server.h"

namespace {

using vantor::publish::Publisher;
using vantor::publish::PublisherOptions;

constexpr int kMessages = 50000;   // an iteration's pushes
constexpr int kSecurities = 3000;  // their codes, each a subject of its own
constexpr char kStream[] = "VANTOR_BENCH";

const char kScanPush[] =
    R"({"event":"push","kind":2,"length":150,"function":620025,"packet_type":0,"items":)"
    R"({"8":"0   26G,00700,355.293,348.600,0,","53":11,"54":[{"stock_code":"00700",)"
    R"("exchange_type":"G"}]},"time":"2027-01-02 17:13:18.108"})";
const char kQuotePush[] =
    R"({"event":"push","kind":0,"length":418,"function":112202,"packet_type":0,"items":{"8":)"
    R"([{"exchange_type":"G","stock_code":"00700","last_price":"355.293","high_price":"356.714",)"
    R"("low_price":"347.206","open_price":"0","close_price":"348.600","business_balance":)"
    R"("216728803.20","business_amount":"610000","close_flag":"0","hktrade_ctrlstr":"0",)"
    R"("closing_price":""}]},"time":"2027-01-02 17:13:18.108"})";

std::string Code(int k) {
  std::string code = std::to_string(k % kSecurities + 1);
  return std::string(5 - code.size(), '0') + code;
}

// The pushes of one iteration: the sample's own, each security of the market in turn.
std::vector<Json> Pushes(const char* sample) {
  const Json base = Json::parse(sample);
  std::vector<Json> pushes(kMessages, base);
  for (int k = 0; k < kMessages; ++k) {
    Json& items = pushes[k]["items"];
    const std::string code = Code(k);
    if (base["function"] == 620025) {
      items["8"] = "0   26G," + code + ",355.293,348.600,0,";
      items["54"][0]["stock_code"] = code;
    } else {
      items["8"][0]["stock_code"] = code;
    }
  }
  return pushes;
}

// A message's size on the wire: the push with the publisher's seq and published.
size_t PayloadSize(const char* sample) {
  Json body = Json::parse(sample);
  body[vantor::publish::kSeqField] = kMessages;
  body[vantor::publish::kPublishedField] = "2027-01-02 17:13:18.108";
  return body.dump().size();
}

const std::string& ServerUrl() {
  static std::unique_ptr<NatsServer> own;
  static std::string url;
  if (!url.empty()) return url;
  if (const char* given = getenv("VANTOR_NATS_URL"); given != nullptr && *given != '\0') {
    url = given;
  } else {
    NatsServerOptions options;
    options.jetstream = true;
    own = std::make_unique<NatsServer>(options);
    if (own->ok()) url = own->url();
  }
  return url;
}

// The stream made anew before each iteration: no message id is taken for a duplicate of the
// last iteration's. Memory storage is made here; file storage is what the publisher makes.
bool FreshStream(bool memory, std::string* error) {
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  natsStatus s = natsConnection_ConnectTo(&nc, ServerUrl().c_str());
  if (s == NATS_OK) s = natsConnection_JetStream(&js, nc, nullptr);
  if (s == NATS_OK) {
    js_DeleteStream(js, kStream, nullptr, nullptr);  // none yet is no fault
    if (memory) {
      const std::string every = vantor::publish::EverySubject(vantor::publish::kDefaultPrefix);
      const char* subjects[] = {every.c_str()};
      jsStreamConfig config;
      jsStreamConfig_Init(&config);
      config.Name = kStream;
      config.Subjects = subjects;
      config.SubjectsLen = 1;
      config.Storage = js_MemoryStorage;
      config.MaxMsgsPerSubject = 1;
      s = js_AddStream(nullptr, js, &config, nullptr, nullptr);
    }
  }
  if (s != NATS_OK) *error = std::string("the stream: ") + natsStatus_GetText(s);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  return s == NATS_OK;
}

enum class Mode { kCore, kStreamFile, kStreamMemory };

void Publish(benchmark::State& state, const char* sample, Mode mode) {
  if (ServerUrl().empty()) {
    state.SkipWithError("no nats-server");
    return;
  }
  long long published = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    if (mode != Mode::kCore && !FreshStream(mode == Mode::kStreamMemory, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::vector<Json> pushes = Pushes(sample);
    Publisher publisher;
    PublisherOptions options;
    options.urls = ServerUrl();
    options.queue_limit = kMessages;
    options.stamp = [] { return LocalTimestamp(); };  // as run stamps "published"
    if (mode != Mode::kCore) options.stream = kStream;
    if (!publisher.Start(std::move(options), &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.ResumeTiming();
    // As the session hands a push over on the plug-in's callback thread: its text made, the
    // time stamped, its function and code taken.
    for (const Json& push : pushes) {
      publisher.Push(push, JsonTextWithTime(push, LocalTimestamp()));
    }
    publisher.Stop();
    state.PauseTiming();
    const vantor::publish::PublishState done = publisher.State();
    if (done.dropped != 0 || done.published != kMessages) {
      state.SkipWithError("messages were dropped or not acknowledged");
      return;
    }
    published += done.published;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(published);
  state.SetBytesProcessed(published * static_cast<long long>(PayloadSize(sample)));
  state.counters["payload_bytes"] = static_cast<double>(PayloadSize(sample));
}

void BM_PublishCore(benchmark::State& state) {
  Publish(state, state.range(0) == 620025 ? kScanPush : kQuotePush, Mode::kCore);
}
BENCHMARK(BM_PublishCore)->Arg(620025)->Arg(112202)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishStreamFile(benchmark::State& state) {
  Publish(state, state.range(0) == 620025 ? kScanPush : kQuotePush, Mode::kStreamFile);
}
BENCHMARK(BM_PublishStreamFile)
    ->Arg(620025)
    ->Arg(112202)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PublishStreamMemory(benchmark::State& state) {
  Publish(state, state.range(0) == 620025 ? kScanPush : kQuotePush, Mode::kStreamMemory);
}
BENCHMARK(BM_PublishStreamMemory)
    ->Arg(620025)
    ->Arg(112202)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What publishing adds to the plug-in's callback, a push at a time (the calling thread's CPU
// time): the text --json prints made and stamped (made anyway with --json), then handed to the
// publisher with room in its queue, or with the queue full (a stream whose server never
// answers: nothing leaves, every push past the queue is dropped and counted). A full queue
// must cost the callback no more than one with room.
enum class HandOver { kTextOnly, kRoom, kFull };

void HandOverEach(benchmark::State& state, HandOver mode) {
  const Json push = Json::parse(kQuotePush);
  Publisher publisher;
  if (mode != HandOver::kTextOnly) {
    PublisherOptions options;
    options.queue_limit = 1024;
    options.stamp = [] { return LocalTimestamp(); };
    if (mode == HandOver::kRoom) {
      if (ServerUrl().empty()) {
        state.SkipWithError("no nats-server");
        return;
      }
      options.urls = ServerUrl();
      options.queue_limit = 1 << 24;
    } else {
      options.urls = "nats://127.0.0.1:1";  // nothing listens there
      options.stream = kStream;
      options.link.connect_timeout_ms = 50;
    }
    std::string error;
    if (!publisher.Start(std::move(options), &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  for (auto _ : state) {
    std::string text = JsonTextWithTime(push, LocalTimestamp());
    if (mode == HandOver::kTextOnly) {
      benchmark::DoNotOptimize(text);
      continue;
    }
    publisher.Push(push, std::move(text));
  }
  state.SetItemsProcessed(state.iterations());
  if (mode == HandOver::kFull) {
    state.counters["dropped"] = static_cast<double>(publisher.State().dropped);
  }
}

void BM_HandOverTextOnly(benchmark::State& state) { HandOverEach(state, HandOver::kTextOnly); }
void BM_HandOverRoom(benchmark::State& state) { HandOverEach(state, HandOver::kRoom); }
void BM_HandOverFull(benchmark::State& state) { HandOverEach(state, HandOver::kFull); }
BENCHMARK(BM_HandOverTextOnly);
BENCHMARK(BM_HandOverRoom);
BENCHMARK(BM_HandOverFull);

}  // namespace

BENCHMARK_MAIN();

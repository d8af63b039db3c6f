// `vantor-host listen URLS [--prefix P] [--code C] [--function F] [--snapshot NAME] [--json]
// [--duration S] [--count N]`: reads the market a host publishes through NATS, prints each
// message and the gaps in its sequence numbers (docs/host.md, "listen"). Built without the
// NATS client (the Windows build) it refuses, saying what to do instead.
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/os/windows_service.h"
#include "platform/host/session/screen.h"
#include "platform/osal/calendar.h"

#if VANTOR_HAVE_NATS
#include "platform/host/publish/listener.h"
#include "platform/host/publish/nats_link.h"
#include "platform/host/publish/wire.h"
#endif

namespace {

// The options as parsed; the listener's filter is made of the first four.
struct ListenArgs {
  std::string prefix = "vantor";
  std::string code;
  int function = 0;
  bool json = false;
  std::string urls;
  std::string snapshot;
  int duration_s = 0;
  uint64_t count = 0;
};

ListenArgs& ParsedListen() {
  static ListenArgs args;
  return args;
}

constexpr int kExitMissed = 1;
constexpr int kExitCannotListen = 2;

#if VANTOR_HAVE_NATS

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::cout << line << '\n';
  std::cout.flush();
}

using Clock = std::chrono::steady_clock;

// When to stop: Ctrl-C, the duration, the count of messages printed.
struct Stop {
  Clock::time_point end;
  bool bounded = false;
  uint64_t count = 0;
  bool Now(uint64_t shown) const {
    return Interrupted() || (bounded && Clock::now() >= end) || (count > 0 && shown >= count);
  }
};

// The connection's notes on standard error: a wait for a server, a lost one and its return,
// once an episode (the client's own threads call them).
std::mutex g_note_mutex;
void Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_note_mutex);
  std::cerr << "vantor-host: " << text << std::endl;
}

// Waits until the connection is up or it is time to stop; false when it never came.
bool WaitConnected(const vantor::publish::NatsLink& link, const Stop& stop) {
  while (!link.connected()) {
    if (stop.Now(0)) return false;
    nats_Sleep(50);
  }
  return true;
}

// A message as the listener takes it.
struct Message {
  std::string subject;
  std::string payload;
};
Message Take(natsMsg* msg) {
  Message m{natsMsg_GetSubject(msg),
            std::string(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)))};
  natsMsg_Destroy(msg);
  return m;
}

// Reads the stream's last message of each subject into the listener until it joins the live
// subscription: the consumer has nothing pending, and the first live message (held in
// *first) follows the snapshot's newest. A stream stores a message a moment after the live
// subscribers have it, so a burst published as the listener subscribed can be in neither at
// first: the consumer brings it a little later. False (and why on standard error) when the
// stream cannot be read.
bool ReadSnapshot(natsConnection* nc, natsSubscription* live, const std::string& stream,
                  const std::string& prefix, Listener* listener, std::vector<Message>* first) {
  jsCtx* js = nullptr;
  jsStreamInfo* info = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  natsStatus s = natsConnection_JetStream(&js, nc, nullptr);
  if (s == NATS_OK) s = js_GetStreamInfo(&info, js, stream.c_str(), nullptr, &jerr);
  if (s == NATS_OK) jsStreamInfo_Destroy(info);
  natsSubscription* sub = nullptr;
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = stream.c_str();
  options.Ordered = true;
  options.Config.DeliverPolicy = js_DeliverLastPerSubject;
  const std::string subjects = vantor::publish::EverySubject(prefix);
  if (s == NATS_OK) s = js_SubscribeSync(&sub, js, subjects.c_str(), nullptr, &options, &jerr);
  for (bool pending = true; s == NATS_OK;) {
    if (!pending && first->empty()) {
      natsMsg* msg = nullptr;
      if (natsSubscription_NextMsg(&msg, live, 200) == NATS_OK) first->push_back(Take(msg));
    }
    if (!pending && !first->empty() && listener->Joins(first->at(0).subject, first->at(0).payload))
      break;
    natsMsg* msg = nullptr;
    s = natsSubscription_NextMsg(&msg, sub, pending ? 5000 : 500);
    if (s == NATS_TIMEOUT && !pending) {
      s = NATS_OK;  // nothing more in the stream: the join is where it stands
      break;
    }
    if (s != NATS_OK) break;
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
      pending = meta->NumPending > 0;
      jsMsgMetaData_Destroy(meta);
    }
    const Message m = Take(msg);
    listener->TakeSnapshot(m.subject, m.payload);
  }
  if (s != NATS_OK) Note(vantor::publish::NatsError("reading the snapshot's stream " + stream, s));
  natsSubscription_Destroy(sub);
  jsCtx_Destroy(js);
  return s == NATS_OK;
}

// The live messages until it is time to stop.
void ReadLive(natsSubscription* sub, const Stop& stop, Listener* listener) {
  while (!stop.Now(listener->counts().shown)) {
    natsMsg* msg = nullptr;
    const natsStatus s = natsSubscription_NextMsg(&msg, sub, 100);
    if (s == NATS_TIMEOUT) continue;
    if (s == NATS_SLOW_CONSUMER) {
      Note("the listener fell behind: the client dropped messages (the gaps tell which)");
      continue;
    }
    if (s != NATS_OK) break;  // the connection closed for good
    const Message m = Take(msg);
    PrintLines(listener->Take(m.subject, m.payload));
  }
}

// Subscribed before the snapshot is read: every live message after the snapshot's newest
// is held for the listener, and those the snapshot has are skipped by their seq. 0 once the
// listening ran to its end, otherwise the exit code.
int ListenOn(const vantor::publish::NatsLink& link, const ListenArgs& a, const Stop& stop,
             Listener* listener) {
  struct Subscription {
    natsSubscription* sub = nullptr;
    ~Subscription() { natsSubscription_Destroy(sub); }
  } live;
  const std::string subjects = vantor::publish::EverySubject(a.prefix);
  natsStatus s = natsConnection_SubscribeSync(&live.sub, link.connection(), subjects.c_str());
  if (s == NATS_OK) s = natsSubscription_SetPendingLimits(live.sub, -1, -1);  // no loss here
  if (s != NATS_OK) {
    Note(vantor::publish::NatsError("subscribing to " + subjects, s));
    return kExitCannotListen;
  }
  if (!WaitConnected(link, stop)) {
    Note("no NATS server answered at " + a.urls);
    return kExitCannotListen;
  }
  natsConnection_FlushTimeout(link.connection(), 5000);  // the server has the subscription
  if (!a.snapshot.empty()) {
    std::vector<Message> first;
    if (!ReadSnapshot(link.connection(), live.sub, a.snapshot, a.prefix, listener, &first)) {
      return kExitCannotListen;
    }
    PrintLines(listener->EndSnapshot());
    for (const Message& m : first) PrintLines(listener->Take(m.subject, m.payload));
  }
  Note("listening to " + subjects + " at " + link.url());
  ReadLive(live.sub, stop, listener);
  return 0;
}

int Listen(const ListenArgs& a) {
  ListenFilter filter;
  filter.prefix = a.prefix;
  filter.code = a.code;
  filter.function = a.function;
  filter.json = a.json;
  CatchInterrupt();
  Stop stop;
  stop.bounded = a.duration_s > 0;
  stop.end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(a.duration_s));
  stop.count = a.count;
  std::atomic<bool> was_up{false}, closing{false};  // outlive the link: its callbacks read them
  vantor::publish::NatsLink link;
  vantor::publish::NatsLinkOptions options;
  options.name = "vantor-host listen";
  vantor::publish::NatsLinkEvents events;
  // A loss is told once it had been connected, and not while the listener closes: a server
  // missing at the start is told by the wait instead.
  events.connected = [&] {
    was_up = true;
    Note("connected to " + link.url());
  };
  events.disconnected = [&] {
    if (was_up && !closing) Note("lost the NATS server; the client reconnects");
  };
  events.reconnected = [&] { Note("reconnected to " + link.url()); };
  std::string error;
  if (!link.Open(a.urls, options, std::move(events), &error)) {
    // The link words its errors for the publisher's option; here the servers are URLS.
    const std::string publish_word = "--publish: ";
    if (error.compare(0, publish_word.size(), publish_word) == 0) {
      error = "listen: " + error.substr(publish_word.size());
    }
    Note(error);
    return kExitCannotListen;
  }
  if (link.connected()) {
    was_up = true;
  } else {
    Note("no NATS server answers at " + a.urls + " yet; waiting for one");
  }
  Listener listener(filter);
  const int code = ListenOn(link, a, stop, &listener);
  closing = true;
  link.Close(1000);
  if (code != 0) return code;
  PrintLines(listener.Summary());
  return listener.counts().missed > 0 ? kExitMissed : 0;
}

#else

int Listen(const ListenArgs&) {
  // Only the Windows build runs services; a Linux build without libnats says so itself.
  std::cerr << (vantor::host_os::ServicesSupported()
                    ? "vantor-host: listen needs the NATS client, which the Windows build does "
                      "not have; run vantor-host listen on a Linux machine, or take the market "
                      "from the production host's own distribution (docs/deploy.md)"
                    : "vantor-host: listen needs the NATS client, which this build was made "
                      "without; install libnats-dev and build the host again")
            << std::endl;
  return kExitCannotListen;
}

#endif  // VANTOR_HAVE_NATS

}  // namespace

void AddListenOptions(CLI::App* command) {
  ListenArgs& a = ParsedListen();
  command
      ->add_option("URLS", a.urls,
                   "The NATS servers, comma-separated: nats://HOST:PORT[,nats://HOST:PORT...]")
      ->required();
  command->add_option("--prefix", a.prefix, "The subjects' prefix: P.G.>")
      ->capture_default_str()
      ->check(NatsWord());
  command->add_option("--code", a.code, "Only this security's messages are printed");
  command
      ->add_option("--function", a.function,
                   "Only this function's messages are printed (112202 the quotes)")
      ->check(CLI::Range(1, 999999999));
  command
      ->add_option("--snapshot", a.snapshot,
                   "First the JetStream stream NAME's last message of each subject, then the "
                   "live ones")
      ->check(NatsWord());
  AddJsonFlag(command, &a.json, "Each message as the JSON it came in, the reports as JSON objects");
  command->add_option("--duration", a.duration_s, "Seconds to listen (0: until Ctrl-C)")
      ->capture_default_str()
      ->check(CLI::Range(0, kSecondsOfAYear));
  command->add_option("--count", a.count, "Stop after N messages printed (0: no bound)")
      ->capture_default_str();
  command->footer(
      "A gap in the sequence numbers is told as it is found (\"missed 3 messages: seq "
      "1201-1203\");\nat the end a summary: received, missed (which), duplicates, out of order, "
      "restarts.\nWith no server up it waits for one, saying so.\n\n"
      "Exit codes:\n"
      "  0    the listening ended (duration, --count, Ctrl-C) and nothing was missed\n"
      "  1    messages were missed\n"
      "  2    no listening: never connected, the snapshot's stream unreadable, or a build\n"
      "       without the NATS client (the Windows build)\n"
      "  100+ an argument was refused\n");
}

int RunListenCommand(const CLI::App&, const CommandLine&) { return Listen(ParsedListen()); }

// Preparation, day roll-over and release of the two real-time files: one implementation,
// driven by each file's RealtimeFileSpec.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "external/os_replay_clock.h"
#include "realtime/deal_mktdt.h"
#include "support/analyzer_extensions.h"
#include "support/dated_path.h"
#include "support/local_date.h"
#include "support/log.h"
#include "support/record_kinds.h"
#include "support/sdk_ref.h"
#include "support/template_path.h"

// A packer or an ESB message a file needs, with its creation-failure message and code.
struct Resource {
  SdkRef<IPacker> CDealMktdt::*packer = nullptr;
  SdkRef<IESBMessage> CDealMktdt::*message = nullptr;
  int version = 0;                // a packer's
  const char* failure = nullptr;  // packers: followed by the version and ", 打包器失败!"
  int code = 0;
};

// Two texts said around a path.
struct AroundPath {
  const char* before = nullptr;
  const char* after = nullptr;
};

// What sets one real-time file apart from the other: its members, codes and texts.
struct RealtimeFileSpec {
  const char* key = nullptr;  // configuration key in section "HGTHQ"
  Resource resources[6] = {};
  int resource_count = 0;
  // The members holding its analyzer objects, and what to say (level 8) when one cannot
  // move to the first record (null: nothing).
  IMarketAnalyzer* CDealMktdt::*objects[5] = {};
  const char* first_failed[5] = {};
  int object_count = 0;
  // What the quotes file does besides: before it is opened (the error-report date and the
  // check_init_date switch), once its objects exist (the 391 index), and the scan's warning
  // said again after a roll-over.
  void (CDealMktdt::*before_open)() = nullptr;
  void (CDealMktdt::*after_open)() = nullptr;
  std::atomic<bool> CDealMktdt::*scan_warned = nullptr;
  // The passes' row memos over this file, cleared with its analyzer objects: a new handle or a
  // release walks in full.
  RowMemo CDealMktdt::*memos[2] = {};

  const char* init_no_config = nullptr;  // Init: level 4
  const char* init_failed = nullptr;     // Init: level 4, then the result and "!"
  int init_failed_code = 0;
  const char* no_config = nullptr;   // preparation: level 8
  const char* empty_path = nullptr;  // level 4, once until a preparation succeeds
  const char* long_path = nullptr;   // level 4, once
  const char* resolve_failed = nullptr;  // level 8: then the path, ", 失败，错误代码: ", the result
  int resolve_failed_code = 0;
  const char* empty_resolved = nullptr;  // level 4 when the resolved path is empty
  AroundPath open_failed;                // level 4, once
  int open_failed_code = 0;
  AroundPath not_regular;  // level 4, after open_failed: then what is there
  AroundPath hq_failed;    // level 8
  int hq_failed_code = 0;
  // Said once per failure until a preparation succeeds:
  AroundPath init_reason;        // level 8, after hq_failed: then why
  AroundPath wrong_layout;       // level 8: then the key whose records it holds, and the end
  AroundPath bad_symbol;         // level 8: the template's MD401 Symbol is not what is read
  const char* opened = nullptr;  // level 2: then the path and "]"
  const char* objects_failed = nullptr;  // level 8
  int objects_failed_code = 0;
  int open_result = 0;  // the preparation's result when opening failed; 0: as is
  // Level 8, once per refused content that stays in place: around the path, then why.
  AroundPath refused;
  // Level 2, once per handle: the analyzer has no live change watch for the file; then why.
  AroundPath no_watch;

  static constexpr RealtimeFileSpec Quotes();
  static constexpr RealtimeFileSpec Session();
};

constexpr RealtimeFileSpec RealtimeFileSpec::Quotes() {
  RealtimeFileSpec s;
  s.key = "mktdt04";
  s.resources[0] = {&CDealMktdt::m_pTimeCallPacker, nullptr, 2,
                    "[CDealMktdt::InitMktdt] m_pTimeCallPacker获取版本号: ", -3};
  s.resources[1] = {&CDealMktdt::m_pRealCallPacker, nullptr, 2,
                    "[CDealMktdt::InitMktdt] m_pRealCallPacker获取版本号: ", -4};
  s.resources[2] = {&CDealMktdt::m_pScanPacker, nullptr, 2,
                    "[CDealMktdt::InitMktdt] m_pScanPacker获取版本号: ", -5};
  s.resources[3] = {&CDealMktdt::m_p397Packerr, nullptr, 1,
                    "[CDealMktdt::InitMktdt] m_p397Packerr获取版本号: ", -6};
  s.resources[4] = {nullptr, &CDealMktdt::m_pScanMsg, 0,
                    "[CDealMktdt::InitMktdt] 获取ESB消息资源失败!", -7};
  s.resources[5] = {nullptr, &CDealMktdt::m_pRealCallMsg, 0,
                    "[CDealMktdt::InitMktdt] 获取RealCallESB消息资源失败!", -8};
  s.resource_count = 6;
  s.objects[0] = &CDealMktdt::m_sz391Analyze;
  s.objects[1] = &CDealMktdt::m_szGGTRealAnalyze;
  s.objects[2] = &CDealMktdt::m_szGGTScanAnalyze;
  s.objects[3] = &CDealMktdt::m_szTrdsesMktdtAnalyze;
  s.objects[4] = &CDealMktdt::m_szMktdtSpareAnalyze;
  s.object_count = 5;
  s.before_open = &CDealMktdt::ReadQuoteSwitches;
  s.after_open = &CDealMktdt::UpDate391Map;
  s.memos[0] = &CDealMktdt::m_realMemo;
  s.memos[1] = &CDealMktdt::m_scanMemo;
  s.init_no_config = "[CDealMktdt::InitMktdt]配置为空!";
  s.init_failed = "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: ";
  s.init_failed_code = -9;
  s.no_config = "[CDealMktdt::PrePareMktdt]港股通配置文件为空!";
  s.empty_path = "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径为空,将不转该文件行情信息!";
  s.long_path = "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径超过1023个字符,将不转该文件行情信息!";
  s.resolve_failed = "LoadConfig::格式化沪港通基础信息文件: ";
  s.resolve_failed_code = -3;
  s.empty_resolved = "[CDealMktdt::Init]信息文件为空,将不转该文件行情信息!";
  s.open_failed = {"[CDealMktdt::Init]打开行情文件[", "]失败,请确认路径!"};
  s.open_failed_code = -8;
  s.not_regular = {"[CDealMktdt::Init]行情文件[", "]不是普通文件: "};
  s.hq_failed = {"[CDealMktdt::Init]行情文件[", "]调用HqInitEx()初始化失败!"};
  s.hq_failed_code = -3;
  s.init_reason = {"[CDealMktdt::Init]行情文件[", "]初始化失败的原因: "};
  s.wrong_layout = {"[CDealMktdt::Init]配置项mktdt04的文件[", "]是"};
  s.bad_symbol = {"[CDealMktdt::Init]模板中MD401的Symbol不是32字节的UTF-16字段,不转行情文件[",
                  "]!"};
  s.opened = "读取港股通行情文件路径成功！[";
  s.objects_failed = "[CDealMktdt::Init] 申请对象空间失败,请重新启动!";
  s.objects_failed_code = -2;
  s.open_result = -4;
  s.refused = {"[CDealMktdt::CheckMktdtDay]行情文件[", "]的新内容未被采用,仍用上一版本,原因: "};
  s.no_watch = {"[CDealMktdt::CheckMktdtDay]行情文件[",
                "]没有系统的变更通知,按文件时间戳检查变更,原因: "};
  return s;
}

constexpr RealtimeFileSpec RealtimeFileSpec::Session() {
  RealtimeFileSpec s;
  s.key = "trdses04";
  s.resources[0] = {&CDealMktdt::m_pTrdsesPacker, nullptr, 2,
                    "[CDealMktdt::InitTrdses] m_pTrdsesPacker获取版本号: ", -2};
  s.resources[1] = {nullptr, &CDealMktdt::m_pTrdsesMsg, 0,
                    "[CDealMktdt::InitTrdses] 获取TrdsesESBMessage消息资源失败!", -3};
  s.resources[2] = {&CDealMktdt::m_pTrdsesScanPacker, nullptr, 2,
                    "[CDealMktdt::InitTrdses]m_pTrdsesScanPacker获取版本号: ", -4};
  s.resources[3] = {nullptr, &CDealMktdt::m_pTrdsesScanMsg, 0,
                    "[CDealMktdt::InitTrdses] 获取ESB消息资源失败!", -5};
  s.resource_count = 4;
  s.objects[0] = &CDealMktdt::m_szGGTTrdsesAnalyze;
  s.objects[1] = &CDealMktdt::m_sz392Analyze;
  s.objects[2] = &CDealMktdt::m_szTrdsesScanAnalyze;
  s.first_failed[0] =
      "[CDealMktdt::PrePareTrdses()]m_szGGTTrdsesAnalyze移动到记录数的第一条记录失败!";
  s.first_failed[1] = "[CDealMktdt::PrePareTrdses()]m_sz392Analyze移动到记录数的第一条记录失败!";
  s.first_failed[2] =
      "[CDealMktdt::PrePareTrdses()]m_szTrdsesScanAnalyze移动到记录数的第一条记录失败!";
  s.object_count = 3;
  s.scan_warned = &CDealMktdt::m_bTrdsesScanWarned;
  s.memos[0] = &CDealMktdt::m_trdsesMemo;
  s.init_no_config = "[CDealMktdt::InitTrdses]配置为空!";
  s.init_failed = "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: ";
  s.init_failed_code = -6;
  s.no_config = "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件为空,将不转该文件行情信息!";
  s.empty_path = "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件为空,将不转该文件行情信息!";
  s.long_path =
      "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件路径超过1023个字符,将不转该文件行情信息!";
  s.resolve_failed = "格式化港股通交易盘实时文件: ";
  s.resolve_failed_code = -6;
  s.open_failed = {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]失败,请确认路径!"};
  s.open_failed_code = -3;
  s.not_regular = {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]不是普通文件: "};
  s.hq_failed = {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]调用HqInitEx()初始化失败!"};
  s.hq_failed_code = -5;
  s.init_reason = {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]初始化失败的原因: "};
  s.wrong_layout = {"[CDealMktdt::PrePareTrdses]配置项trdses04的文件[", "]是"};
  s.opened = "读取港股通交易盘实时文件路径成功！[";
  s.objects_failed = "[CDealMktdt::PrePareTrdses] 申请对象空间失败,请重新启动!";
  s.objects_failed_code = -4;
  s.refused = {"[CDealMktdt::CheckTrdsesDay]港股通交易盘实时文件[",
               "]的新内容未被采用,仍用上一版本,原因: "};
  s.no_watch = {"[CDealMktdt::CheckTrdsesDay]港股通交易盘实时文件[",
                "]没有系统的变更通知,按文件时间戳检查变更,原因: "};
  return s;
}

namespace {

constexpr RealtimeFileSpec kMktdtSpec = RealtimeFileSpec::Quotes();
constexpr RealtimeFileSpec kTrdsesSpec = RealtimeFileSpec::Session();

// Logs a message once until the file's next successful preparation.
template <typename... Parts>
void WarnOnce(RealtimeFile* file, const Parts&... parts) {
  if (!file->path_warned.exchange(true)) vantor::LogParts(vantor::kLogSkip, parts...);
}

// The key of the other file whose records this one holds, or null when it holds none.
const char* ForeignLayout(IMarketAnalyzer* a, const char* key) {
  for (int rc = a->MoveFirst(); rc == 0; rc = a->MoveNext()) {
    const char* file = FileOfRecordType(a->GetRecordType());
    if (file != nullptr && strcmp(file, key) != 0) return file;
  }
  return nullptr;
}

// The MD401 Symbol as the 391 reply reads it: 16 UTF-16 units.
constexpr int kSymbolBytes = 32;

// How often a file's day check asks the analyzer about refused content at most.
constexpr uint32_t kRefusalLookMs = 250;
// A refused content that stood this long unchanged is a bad file left in place, not a
// write in progress.
constexpr unsigned kRefusalStandsMs = 2000;

}  // namespace

CDealMktdt::CDealMktdt() {
  m_mktdt.spec = &kMktdtSpec;
  m_trdses.spec = &kTrdsesSpec;
}

CDealMktdt::~CDealMktdt() { Release(); }

int CDealMktdt::InitMktdt(IHostConfig* config) { return m_pConfig = config, Init(&m_mktdt); }
int CDealMktdt::InitTrdses(IHostConfig* config) { return m_pConfig = config, Init(&m_trdses); }
int CDealMktdt::PrePareMktdt() { return Prepare(&m_mktdt); }
int CDealMktdt::PrePareTrdses() { return Prepare(&m_trdses); }
int CDealMktdt::CheckMktdtDay() { return CheckDay(&m_mktdt); }
int CDealMktdt::CheckTrdsesDay() { return CheckDay(&m_trdses); }

int CDealMktdt::CreateResources(const RealtimeFileSpec& spec) {
  for (int i = 0; i < spec.resource_count; ++i) {
    const Resource& r = spec.resources[i];
    // A second initialisation keeps what it has.
    if (r.packer != nullptr && !(this->*r.packer).Create(r.version)) {
      vantor::LogParts(vantor::kLogCreation, r.failure, r.version, ", 打包器失败!");
      return r.code;
    }
    if (r.message != nullptr && !(this->*r.message).Create(0)) {
      vantor::Log(vantor::kLogCreation, r.failure);
      return r.code;
    }
  }
  return 0;
}

void CDealMktdt::ReleaseResources(const RealtimeFileSpec& spec) {
  for (int i = 0; i < spec.resource_count; ++i) {
    const Resource& r = spec.resources[i];
    if (r.packer != nullptr) (this->*r.packer).Reset();
    if (r.message != nullptr) (this->*r.message).Reset();
  }
}

void CDealMktdt::ReadQuoteSwitches() {
  int expected = 0;  // the error-report date is only ever set while it is still 0
  m_nErrReportDate.compare_exchange_strong(expected, LocalDateNumber());
  m_nCheckInitDate.store(m_pConfig->GetInt("init_date", "check_init_date", 0));
  m_nScanOnChange.store(m_pConfig->GetInt("HGTHQ", "scan_on_change", 0));
  ReadStaleSwitches();
}

void CDealMktdt::ReadStaleSwitches() {
  if (m_pConfig == nullptr) return;
  const char* hours = m_pConfig->GetString("HGTHQ", "trading_hours", "");
  m_stale.Configure(m_pConfig->GetInt("HGTHQ", "stale_seconds", 0), hours != nullptr ? hours : "");
}

int CDealMktdt::Init(RealtimeFile* file) {
  const RealtimeFileSpec& spec = *file->spec;
  file->ready.store(false);
  if (m_pConfig == nullptr) {
    vantor::Log(vantor::kLogSkip, spec.init_no_config);
    return -1;
  }
  ReadStaleSwitches();  // before the first preparation, whose failure it may watch
  int rc = CreateResources(spec);
  file->resources_ok.store(rc == 0);
  if (rc != 0) return rc;  // never made ready without its packers and messages

  CAutoMutex check(&file->check_mutex);
  std::unique_lock<std::shared_mutex> alone(file->guard);
  ReleaseAnalyzers(file);  // a second initialisation starts afresh
  // The date is taken once, before the path is resolved, and that one is stored: should
  // midnight pass during the preparation, the stored date is the older one, and the next
  // check prepares the new day's file (a date taken after it could claim yesterday's file
  // for today).
  char today[9];
  LocalDateText(today);
  rc = Prepare(file);
  if (rc != 0) {
    vantor::LogParts(vantor::kLogSkip, spec.init_failed, rc, "!");
    return spec.init_failed_code;
  }
  memcpy(file->date, today, sizeof(today));
  file->ready.store(true);
  file->path_warned.store(false);
  file->failures_told.Clear();
  return 0;
}

int CDealMktdt::Prepare(RealtimeFile* file) {
  const RealtimeFileSpec& spec = *file->spec;
  const int slot = StaleSlot(file);
  if (m_pConfig == nullptr) {
    vantor::Log(vantor::kLogError, spec.no_config);
    m_stale.NotReady(slot, "no configuration");
    return -1;
  }
  int rc = 0;
  const PathCheck path = ConfiguredPath(m_pConfig, spec.key, file->path, sizeof(file->path), &rc);
  m_stale.SetPath(slot, path == PathCheck::kOk && file->path[0] != '\0' ? file->path : spec.key);
  switch (path) {
    case PathCheck::kOk:
      break;
    case PathCheck::kEmpty:
      WarnOnce(file, spec.empty_path);
      m_stale.NotReady(slot, "no path configured");
      return -2;
    case PathCheck::kTooLong:
      WarnOnce(file, spec.long_path);
      m_stale.NotReady(slot, "path longer than 1023 characters");
      return -2;
    case PathCheck::kUnresolved:
      vantor::LogParts(vantor::kLogError, spec.resolve_failed, file->path,
                       ", 失败，错误代码: ", rc);
      m_stale.NotReady(slot, "path cannot be resolved");
      return spec.resolve_failed_code;
  }

  int opened = -1;
  try {
    opened = Open(file);  // says why it failed to the alarm itself
  } catch (...) {
    ReleaseAnalyzers(file);  // no memory midway: nothing half made stays behind either
    throw;
  }
  if (opened != 0) {
    ReleaseAnalyzers(file);  // nothing half made stays behind
    return spec.open_result != 0 ? spec.open_result : opened;
  }
  m_stale.NewVersion(slot);  // a prepared file holds a complete version
  return 0;
}

int CDealMktdt::Open(RealtimeFile* file) {
  const RealtimeFileSpec& spec = *file->spec;
  int rc = OpenHandle(file);
  if (rc == 0) rc = CheckTemplateAndLayout(file);
  if (rc != 0) return rc;
  vantor::LogParts(vantor::kLogReport, spec.opened, file->path, "]");
  for (int i = 0; i < spec.object_count; ++i) {
    IMarketAnalyzer*& slot = this->*spec.objects[i];
    if (slot == nullptr) slot = NewAnalyzeEx(file->handle);
    if (slot == nullptr) {
      vantor::Log(vantor::kLogError, spec.objects_failed);
      m_stale.NotReady(StaleSlot(file), "analyzer objects cannot be created");
      return spec.objects_failed_code;
    }
  }
  for (int i = 0; i < spec.object_count; ++i) {
    if ((this->*spec.objects[i])->MoveFirst() != 0 && spec.first_failed[i] != nullptr) {
      vantor::Log(vantor::kLogError, spec.first_failed[i]);
    }
  }
  if (spec.after_open != nullptr) (this->*spec.after_open)();
  WatchChanges(file);
  return 0;
}

int CDealMktdt::OpenHandle(RealtimeFile* file) {
  const RealtimeFileSpec& spec = *file->spec;
  if (spec.before_open != nullptr) (this->*spec.before_open)();
  if (spec.empty_resolved != nullptr && file->path[0] == '\0') {
    vantor::Log(vantor::kLogSkip, spec.empty_resolved);
    m_stale.NotReady(StaleSlot(file), "resolved path empty");
    return -1;
  }
  if (!OsCanOpenForRead(file->path)) {
    if (!file->path_warned.exchange(true)) {  // once, as WarnOnce: with what is there
      vantor::LogParts(vantor::kLogSkip, spec.open_failed.before, file->path,
                       spec.open_failed.after);
      const char* kind = OsFileKind(file->path);
      if (strcmp(kind, "nothing") != 0 && strcmp(kind, "a regular file") != 0) {
        vantor::LogParts(vantor::kLogSkip, spec.not_regular.before, file->path,
                         spec.not_regular.after, kind);
      }
    }
    m_stale.NotReady(StaleSlot(file), "cannot open the file");
    return spec.open_failed_code;
  }
  char template_path[1100];
  TemplatePathBesideExecutable(template_path, sizeof(template_path));
  const HqExtensions* ext = MarketExtensions();
  char why[200] = "unknown (the analyzer does not say)";
  const bool says_why = Offers(ext, &HqExtensions::InitWithReason);
  file->handle = says_why ? ext->InitWithReason(file->path, template_path, why, sizeof(why))
                          : HqInitEx(file->path, template_path);
  if (file->handle == nullptr) {
    why[sizeof(why) - 1] = '\0';
    m_stale.NotReady(StaleSlot(file), says_why ? why : "HqInitEx failed");
    if (file->failures_told.First(std::string("init: ") + file->path + why)) {
      vantor::LogParts(vantor::kLogError, spec.hq_failed.before, file->path, spec.hq_failed.after);
      vantor::LogParts(vantor::kLogError, spec.init_reason.before, file->path,
                       spec.init_reason.after, why);
    }
    return spec.hq_failed_code;
  }
  file->ext = ext;
  return 0;
}

bool CDealMktdt::SymbolAsRead(const HqExtensions* ext, HqHandle handle) {
  // The plug-in reads the name of an MD401 record as 16 UTF-16 units: a template that
  // declares it otherwise would have it read past the field.
  int width = 0, utf16 = 0;
  return !Offers(ext, &HqExtensions::DeclaredField) ||
         ext->DeclaredField(handle, "MD401", "Symbol", &width, &utf16) != 0 ||
         (utf16 != 0 && width == kSymbolBytes);
}

int CDealMktdt::CheckTemplateAndLayout(RealtimeFile* file) {
  const RealtimeFileSpec& spec = *file->spec;
  const HqExtensions* ext = file->ext;
  if (spec.bad_symbol.before != nullptr && !SymbolAsRead(ext, file->handle)) {
    if (file->failures_told.First(std::string("symbol: ") + file->path)) {
      vantor::LogParts(vantor::kLogError, spec.bad_symbol.before, file->path,
                       spec.bad_symbol.after);
    }
    m_stale.NotReady(StaleSlot(file), "the template's MD401 Symbol is not 32 bytes of UTF-16");
    return spec.hq_failed_code;
  }
  // Each key's file holds its own layout (the analyzer picks one by the file's name): a
  // file with the records of another is the wrong file. Checked before the file is said to
  // be read, so that a wrong file tried again at every call is told once.
  if (IMarketAnalyzer* probe = NewAnalyzeEx(file->handle)) {
    const char* found = ForeignLayout(probe, spec.key);
    FreeAnalyzeEx(probe);
    if (found != nullptr) {
      if (file->failures_told.First(std::string("layout: ") + file->path + found)) {
        vantor::LogParts(vantor::kLogError, spec.wrong_layout.before, file->path,
                         spec.wrong_layout.after, found, "格式的文件,不转该文件行情信息!");
      }
      m_stale.NotReady(StaleSlot(file), (std::string("holds the records of ") + found).c_str());
      return spec.hq_failed_code;
    }
  }
  return 0;
}

int CDealMktdt::CheckDay(RealtimeFile* file) {
  const int rc = CheckDayOnce(file);
  m_stale.Check(StaleSlot(file));  // every pass runs this first: the alarm's one place
  return rc;
}

int CDealMktdt::CheckDayOnce(RealtimeFile* file) {
  CAutoMutex check(&file->check_mutex);
  char today[9];
  LocalDateText(today);  // the one date of this check: compared, then stored (see Init)
  if (strncmp(file->date, today, 8) == 0) {
    WatchRefusals(file);
    return 0;
  }
  if (!file->resources_ok.load()) return -1;
  std::unique_lock<std::shared_mutex> alone(file->guard);  // waits for the passes in use
  file->ready.store(false);
  ReleaseAnalyzers(file);
  if (Prepare(file) != 0) return -1;
  memcpy(file->date, today, sizeof(today));
  file->ready.store(true);
  file->path_warned.store(false);
  file->failures_told.Clear();
  if (file->spec->scan_warned != nullptr) (this->*file->spec->scan_warned).store(false);
  return 0;
}

void CDealMktdt::WatchChanges(RealtimeFile* file) {
  const HqExtensions* ext = file->ext;
  char why[200] = "the analyzer does not say";
  const bool offered = file->handle != nullptr && Offers(ext, &HqExtensions::WatchState);
  const bool live = offered && ext->WatchState(file->handle, why, sizeof(why)) == 1;
  file->watch_live.store(live);
  // An analyzer that offers no watch at all is used as it is, without a word.
  if (live || !offered || file->watch_told) return;
  file->watch_told = true;
  why[sizeof(why) - 1] = '\0';
  const RealtimeFileSpec& spec = *file->spec;
  vantor::LogParts(vantor::kLogReport, spec.no_watch.before, file->path, spec.no_watch.after, why);
}

uint64_t CDealMktdt::ChangeMark() const {
  const HqExtensions* ext = MarketExtensions();
  return Offers(ext, &HqExtensions::ChangeCount) ? ext->ChangeCount() : 0;
}

bool CDealMktdt::WaitsOnChange() const {
  const HqExtensions* ext = MarketExtensions();
  // The analyzer's waits run on the system's time: on another clock (a replay's) the
  // interval is slept on that clock instead.
  return m_nScanOnChange.load() == 1 && OsClockReplaced() == 0 && m_mktdt.watch_live.load() &&
         m_trdses.watch_live.load() && Offers(ext, &HqExtensions::ChangeCount) &&
         Offers(ext, &HqExtensions::WaitForChange);
}

bool CDealMktdt::WaitForChange(uint64_t mark, uint32_t timeout_ms) const {
  const HqExtensions* ext = MarketExtensions();
  if (!Offers(ext, &HqExtensions::WaitForChange)) return false;
  const int ms = static_cast<int>(std::min<uint32_t>(timeout_ms, 0x7FFFFFFF));
  return ext->WaitForChange(mark, ms) != mark;
}

void CDealMktdt::WatchRefusals(RealtimeFile* file) {
  if (file->handle == nullptr) return;
  const uint32_t now = OsGetTickCount();
  if (now - file->refusal_looked_at < kRefusalLookMs) return;  // unsigned: across the wrap
  file->refusal_looked_at = now;
  WatchChanges(file);  // a watch may be lost during the day: told then
  if (!Offers(file->ext, &HqExtensions::LastRefusal)) return;
  HqRefusal refusal;
  if (file->ext->LastRefusal(file->handle, &refusal) != 0 || refusal.serial == 0) return;
  refusal.reason[sizeof(refusal.reason) - 1] = '\0';
  m_stale.Refused(StaleSlot(file), refusal.reason);  // the alarm says why it stands
  if (refusal.serial == file->refusal_told || refusal.unchanged_ms < kRefusalStandsMs) return;
  file->refusal_told = refusal.serial;
  const RealtimeFileSpec& spec = *file->spec;
  vantor::LogParts(vantor::kLogError, spec.refused.before, file->path, spec.refused.after,
                   refusal.reason);
}

void CDealMktdt::ReleaseAnalyzers(RealtimeFile* file) {
  file->ext = nullptr;
  file->watch_live.store(false);
  file->watch_told = false;
  for (RowMemo CDealMktdt::*memo : file->spec->memos) {
    if (memo != nullptr) (this->*memo).Clear();
  }
  file->refusal_told = 0;
  for (int i = 0; i < file->spec->object_count; ++i) {
    IMarketAnalyzer*& slot = this->*file->spec->objects[i];
    if (slot != nullptr) FreeAnalyzeEx(slot);
    slot = nullptr;
  }
  if (file->handle != nullptr) HqUninitEx(file->handle);
  file->handle = nullptr;
}

void CDealMktdt::Release() {
  for (RealtimeFile* file : {&m_mktdt, &m_trdses}) {
    file->ready.store(false);  // first: no pass starts on what goes now
    CAutoMutex check(&file->check_mutex);
    std::unique_lock<std::shared_mutex> alone(file->guard);
    file->date[0] = '\0';
    file->resources_ok.store(false);
    ReleaseAnalyzers(file);
  }
  for (RealtimeFile* file : {&m_mktdt, &m_trdses}) ReleaseResources(*file->spec);
  m_pConfig = nullptr;
  {
    CAutoMutex lock(&m_pLastPriceMutex);
    m_mapMD04Last.Clear();
  }
  m_mapMD05Last.Clear();
  m_mapTrdses403Last.Clear();
  m_mapScanLast.Clear();
  CAutoMutex lock(&m_indexMutex);
  m_map391Index.clear();
}

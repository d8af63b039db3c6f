// Preparation, day roll-over and release of the two real-time files: one implementation,
// driven by each file's RealtimeFileSpec.
#include <stdio.h>
#include <string.h>

#include <string>

#include "realtime/deal_mktdt.h"
#include "support/analyzer_extensions.h"
#include "support/dated_path.h"
#include "support/local_date.h"
#include "support/log.h"
#include "support/record_kinds.h"
#include "support/template_path.h"

// A packer or an ESB message a file needs, with its creation-failure message and code.
struct Resource {
  IPacker* CDealMktdt::*packer;
  IESBMessage* CDealMktdt::*message;
  int version;
  const char* failure;  // packers: followed by the version and ", 打包器失败!"
  int code;
};

struct RealtimeFileSpec {
  const char* key;  // configuration key in section "HGTHQ"
  Resource resources[6];
  int resource_count;
  const char* init_no_config;  // Init: level 4
  const char* init_failed;     // Init: level 4, then the result and "!"
  int init_failed_code;
  const char* no_config;       // preparation: level 8
  const char* empty_path;      // level 4, once until a preparation succeeds
  const char* long_path;       // level 4, once
  const char* resolve_failed;  // level 8: then the path, ", 失败，错误代码: ", the result
  int resolve_failed_code;
  const char* empty_resolved;  // level 4 when the resolved path is empty (quotes only)
  const char* open_failed[2];  // level 4, once: around the path
  int open_failed_code;
  const char* hq_failed[2];  // level 8: around the path
  int hq_failed_code;
  const char* opened;          // level 2: then the path and "]"
  const char* objects_failed;  // level 8
  int objects_failed_code;
  const char* first_failed[5];  // level 8 per object when its move to the first record fails
  int open_result;              // the preparation's result when opening failed; 0: as is
  bool quotes;                  // error-report date, check_init_date, the 391 index
  // Said once per failure until a preparation succeeds, each around the path:
  const char* not_regular[2];   // level 4, after open_failed: then what is there
  const char* init_reason[2];   // level 8, after hq_failed: then why
  const char* wrong_layout[2];  // level 8: then the key whose records it holds, and the end
  const char* bad_symbol[2];    // level 8: the template's MD401 Symbol is not what is read
  // Level 8, once per refused content that stays in place: around the path, then why.
  const char* refused[2];
};

namespace {

const RealtimeFileSpec kMktdtSpec = {
    "mktdt04",
    {{&CDealMktdt::m_pTimeCallPacker, nullptr, 2,
      "[CDealMktdt::InitMktdt] m_pTimeCallPacker获取版本号: ", -3},
     {&CDealMktdt::m_pRealCallPacker, nullptr, 2,
      "[CDealMktdt::InitMktdt] m_pRealCallPacker获取版本号: ", -4},
     {&CDealMktdt::m_pScanPacker, nullptr, 2,
      "[CDealMktdt::InitMktdt] m_pScanPacker获取版本号: ", -5},
     {&CDealMktdt::m_p397Packerr, nullptr, 1,
      "[CDealMktdt::InitMktdt] m_p397Packerr获取版本号: ", -6},
     {nullptr, &CDealMktdt::m_pScanMsg, 0, "[CDealMktdt::InitMktdt] 获取ESB消息资源失败!", -7},
     {nullptr, &CDealMktdt::m_pRealCallMsg, 0,
      "[CDealMktdt::InitMktdt] 获取RealCallESB消息资源失败!", -8}},
    6,
    "[CDealMktdt::InitMktdt]配置为空!",
    "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: ",
    -9,
    "[CDealMktdt::PrePareMktdt]港股通配置文件为空!",
    "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径为空,将不转该文件行情信息!",
    "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径超过1023个字符,将不转该文件行情信息!",
    "LoadConfig::格式化沪港通基础信息文件: ",
    -3,
    "[CDealMktdt::Init]信息文件为空,将不转该文件行情信息!",
    {"[CDealMktdt::Init]打开行情文件[", "]失败,请确认路径!"},
    -8,
    {"[CDealMktdt::Init]行情文件[", "]调用HqInitEx()初始化失败!"},
    -3,
    "读取港股通行情文件路径成功！[",
    "[CDealMktdt::Init] 申请对象空间失败,请重新启动!",
    -2,
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    -4,
    true,
    {"[CDealMktdt::Init]行情文件[", "]不是普通文件: "},
    {"[CDealMktdt::Init]行情文件[", "]初始化失败的原因: "},
    {"[CDealMktdt::Init]配置项mktdt04的文件[", "]是"},
    {"[CDealMktdt::Init]模板中MD401的Symbol不是32字节的UTF-16字段,不转行情文件[", "]!"},
    {"[CDealMktdt::CheckMktdtDay]行情文件[", "]的新内容未被采用,仍用上一版本,原因: "},
};

const RealtimeFileSpec kTrdsesSpec = {
    "trdses04",
    {{&CDealMktdt::m_pTrdsesPacker, nullptr, 2,
      "[CDealMktdt::InitTrdses] m_pTrdsesPacker获取版本号: ", -2},
     {nullptr, &CDealMktdt::m_pTrdsesMsg, 0,
      "[CDealMktdt::InitTrdses] 获取TrdsesESBMessage消息资源失败!", -3},
     {&CDealMktdt::m_pTrdsesScanPacker, nullptr, 2,
      "[CDealMktdt::InitTrdses]m_pTrdsesScanPacker获取版本号: ", -4},
     {nullptr, &CDealMktdt::m_pTrdsesScanMsg, 0, "[CDealMktdt::InitTrdses] 获取ESB消息资源失败!",
      -5}},
    4,
    "[CDealMktdt::InitTrdses]配置为空!",
    "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: ",
    -6,
    "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件为空,将不转该文件行情信息!",
    "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件为空,将不转该文件行情信息!",
    "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件路径超过1023个字符,将不转该文件行情信息!",
    "格式化港股通交易盘实时文件: ",
    -6,
    nullptr,
    {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]失败,请确认路径!"},
    -3,
    {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]调用HqInitEx()初始化失败!"},
    -5,
    "读取港股通交易盘实时文件路径成功！[",
    "[CDealMktdt::PrePareTrdses] 申请对象空间失败,请重新启动!",
    -4,
    {"[CDealMktdt::PrePareTrdses()]m_szGGTTrdsesAnalyze移动到记录数的第一条记录失败!",
     "[CDealMktdt::PrePareTrdses()]m_sz392Analyze移动到记录数的第一条记录失败!",
     "[CDealMktdt::PrePareTrdses()]m_szTrdsesScanAnalyze移动到记录数的第一条记录失败!", nullptr,
     nullptr},
    0,
    false,
    {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]不是普通文件: "},
    {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[", "]初始化失败的原因: "},
    {"[CDealMktdt::PrePareTrdses]配置项trdses04的文件[", "]是"},
    {nullptr, nullptr},
    {"[CDealMktdt::CheckTrdsesDay]港股通交易盘实时文件[", "]的新内容未被采用,仍用上一版本,原因: "},
};

// Logs a message once until the file's next successful preparation.
template <typename... Parts>
void WarnOnce(RealtimeFile* file, const Parts&... parts) {
  if (!file->path_warned.exchange(true)) vantor::LogParts(4, parts...);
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
  m_mktdt.objects[0] = &m_sz391Analyze;
  m_mktdt.objects[1] = &m_szGGTRealAnalyze;
  m_mktdt.objects[2] = &m_szGGTScanAnalyze;
  m_mktdt.objects[3] = &m_szTrdsesMktdtAnalyze;
  m_mktdt.objects[4] = &m_szMktdtSpareAnalyze;
  m_mktdt.object_count = 5;
  m_trdses.spec = &kTrdsesSpec;
  m_trdses.objects[0] = &m_szGGTTrdsesAnalyze;
  m_trdses.objects[1] = &m_sz392Analyze;
  m_trdses.objects[2] = &m_szTrdsesScanAnalyze;
  m_trdses.object_count = 3;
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
    if (r.packer != nullptr) {
      IPacker*& slot = this->*r.packer;
      if (slot != nullptr) continue;  // a second initialisation keeps what it has
      slot = NewPacker(r.version);
      if (slot == nullptr) {
        vantor::LogParts(16, r.failure, r.version, ", 打包器失败!");
        return r.code;
      }
      slot->AddRef();
    } else {
      IESBMessage*& slot = this->*r.message;
      if (slot != nullptr) continue;
      slot = NewESBMessage(0);
      if (slot == nullptr) {
        vantor::Log(16, r.failure);
        return r.code;
      }
      slot->AddRef();
    }
  }
  return 0;
}

int CDealMktdt::Init(RealtimeFile* file) {
  const RealtimeFileSpec& spec = *file->spec;
  file->ready.store(false);
  if (m_pConfig == nullptr) {
    vantor::Log(4, spec.init_no_config);
    return -1;
  }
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
    vantor::LogParts(4, spec.init_failed, rc, "!");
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
  if (m_pConfig == nullptr) {
    vantor::Log(8, spec.no_config);
    return -1;
  }
  const char* configured = m_pConfig->GetString("HGTHQ", spec.key, "");
  if (configured == nullptr || configured[0] == '\0') {
    WarnOnce(file, spec.empty_path);
    return -2;
  }
  // A longer path would be cut to the name of some other file: refuse it.
  if (strlen(configured) > sizeof(file->path) - 1) {
    WarnOnce(file, spec.long_path);
    return -2;
  }
  strcpy(file->path, configured);
  int rc = ResolveDatedPath(file->path);
  if (rc != 0) {
    vantor::LogParts(8, spec.resolve_failed, file->path, ", 失败，错误代码: ", rc);
    return spec.resolve_failed_code;
  }

  // Opening the file.
  int opened = [&]() -> int {
    if (spec.quotes) {
      int expected = 0;  // the error-report date is only ever set while it is still 0
      m_nErrReportDate.compare_exchange_strong(expected, LocalDateNumber());
      m_nCheckInitDate.store(m_pConfig->GetInt("init_date", "check_init_date", 0));
    }
    if (spec.empty_resolved != nullptr && file->path[0] == '\0') {
      vantor::Log(4, spec.empty_resolved);
      return -1;
    }
    if (!OsCanOpenForRead(file->path)) {
      if (!file->path_warned.exchange(true)) {  // once, as WarnOnce: with what is there
        vantor::LogParts(4, spec.open_failed[0], file->path, spec.open_failed[1]);
        const char* kind = OsFileKind(file->path);
        if (strcmp(kind, "nothing") != 0 && strcmp(kind, "a regular file") != 0) {
          vantor::LogParts(4, spec.not_regular[0], file->path, spec.not_regular[1], kind);
        }
      }
      return spec.open_failed_code;
    }
    char template_path[1100];
    TemplatePathBesideExecutable(template_path, sizeof(template_path));
    const HqExtensions* ext = MarketExtensions();
    char why[200] = "unknown (the analyzer does not say)";
    file->handle = Offers(ext, &HqExtensions::InitWithReason)
                       ? ext->InitWithReason(file->path, template_path, why, sizeof(why))
                       : HqInitEx(file->path, template_path);
    if (file->handle == nullptr) {
      why[sizeof(why) - 1] = '\0';
      if (file->failures_told.First(std::string("init: ") + file->path + why)) {
        vantor::LogParts(8, spec.hq_failed[0], file->path, spec.hq_failed[1]);
        vantor::LogParts(8, spec.init_reason[0], file->path, spec.init_reason[1], why);
      }
      return spec.hq_failed_code;
    }
    file->ext = ext;
    // The plug-in reads the name of an MD401 record as 16 UTF-16 units: a template that
    // declares it otherwise would have it read past the field.
    int width = 0, utf16 = 0;
    if (spec.bad_symbol[0] != nullptr && Offers(ext, &HqExtensions::DeclaredField) &&
        ext->DeclaredField(file->handle, "MD401", "Symbol", &width, &utf16) == 0 &&
        (utf16 == 0 || width != kSymbolBytes)) {
      if (file->failures_told.First(std::string("symbol: ") + file->path)) {
        vantor::LogParts(8, spec.bad_symbol[0], file->path, spec.bad_symbol[1]);
      }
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
          vantor::LogParts(8, spec.wrong_layout[0], file->path, spec.wrong_layout[1], found,
                           "格式的文件,不转该文件行情信息!");
        }
        return spec.hq_failed_code;
      }
    }
    vantor::LogParts(2, spec.opened, file->path, "]");
    for (int i = 0; i < file->object_count; ++i) {
      IMarketAnalyzer*& slot = *file->objects[i];
      if (slot == nullptr) slot = NewAnalyzeEx(file->handle);
      if (slot == nullptr) {
        vantor::Log(8, spec.objects_failed);
        return spec.objects_failed_code;
      }
    }
    for (int i = 0; i < file->object_count; ++i) {
      if ((*file->objects[i])->MoveFirst() != 0 && spec.first_failed[i] != nullptr) {
        vantor::Log(8, spec.first_failed[i]);
      }
    }
    if (spec.quotes) UpDate391Map();
    return 0;
  }();
  if (opened != 0) {
    ReleaseAnalyzers(file);  // nothing half made stays behind
    return spec.open_result != 0 ? spec.open_result : opened;
  }
  return 0;
}

int CDealMktdt::CheckDay(RealtimeFile* file) {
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
  if (file == &m_trdses) m_bTrdsesScanWarned.store(false);
  return 0;
}

void CDealMktdt::WatchRefusals(RealtimeFile* file) {
  if (file->handle == nullptr || !Offers(file->ext, &HqExtensions::LastRefusal)) return;
  const uint32_t now = OsGetTickCount();
  if (now - file->refusal_looked_at < kRefusalLookMs) return;  // unsigned: across the wrap
  file->refusal_looked_at = now;
  HqRefusal refusal;
  if (file->ext->LastRefusal(file->handle, &refusal) != 0 || refusal.serial == 0) return;
  if (refusal.serial == file->refusal_told || refusal.unchanged_ms < kRefusalStandsMs) return;
  file->refusal_told = refusal.serial;
  refusal.reason[sizeof(refusal.reason) - 1] = '\0';
  const RealtimeFileSpec& spec = *file->spec;
  vantor::LogParts(8, spec.refused[0], file->path, spec.refused[1], refusal.reason);
}

void CDealMktdt::ReleaseAnalyzers(RealtimeFile* file) {
  file->ext = nullptr;
  file->refusal_told = 0;
  for (int i = 0; i < file->object_count; ++i) {
    IMarketAnalyzer*& slot = *file->objects[i];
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
  for (RealtimeFile* file : {&m_mktdt, &m_trdses}) {
    const RealtimeFileSpec& spec = *file->spec;
    for (int i = 0; i < spec.resource_count; ++i) {
      const Resource& r = spec.resources[i];
      if (r.packer != nullptr) {
        IPacker*& p = this->*r.packer;
        if (p != nullptr) {
          if (void* buffer = p->GetPackBuf()) p->FreeMem(buffer);
          p->Release();
        }
        p = nullptr;
      } else {
        IESBMessage*& m = this->*r.message;
        if (m != nullptr) m->Release();
        m = nullptr;
      }
    }
  }
  m_pConfig = nullptr;
  {
    CAutoMutex lock(&m_pLastPriceMutex);
    m_mapMD04Last.Clear();
  }
  m_mapMD05Last.Clear();
  m_mapTrdses403Last.Clear();
  m_mapScanLast.Clear();
  std::lock_guard<std::mutex> lock(m_indexMutex);
  m_map391Index.clear();
}

// Preparation, day checks and release of the three reference files, from one descriptor
// per file.
#include "reference/deal_hgt.h"
#include "reference/ref_file_descriptor.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>

#include "support/analyzer_extensions.h"
#include "support/dated_path.h"
#include "support/local_date.h"
#include "support/log.h"
#include "support/record_kinds.h"
#include "support/template_path.h"

// Binds one shared set of routines to three files: each descriptor holds member pointers, result
// codes and log texts, and a RefFile carries it next to its mutex and failure record. Init creates
// the packers and the message, then prepares the file under the mutex. Preparation runs in a fixed
// order, because each step uses the one before: path from the configuration, handle from the path,
// analyzer object from the handle, then a scan of the record layouts. The date is stamped after
// success, and CheckDay frees and prepares again whenever that stamp differs from the local day.
// Release undoes all of it and clears the stamp.
constexpr RefFileDescriptor RefFileDescriptor::BasicInformation() {
  RefFileDescriptor s;
  s.key = "reff04";
  s.path = &CDealHGT::m_szReffPath;
  s.date = &CDealHGT::m_szReffDate;
  s.analyzer = &CDealHGT::m_szReffAnalyze;
  s.handle = &CDealHGT::m_hReffAnalyze;
  s.packer = &CDealHGT::m_pReffPacker;
  // Init's results follow the order of its steps: -1 for a null configuration, then -2 packer, -3
  // message, -4 preparation. The caller can tell from the number which step stopped.
  s.packer_code = -2;
  s.message = &CDealHGT::m_pReffMsg;
  s.message_code = -3;
  s.record_type = "R0401";
  s.pack = &CDealHGT::PackReffRecord;
  s.function_no = 112211;
  s.cursor = &CDealHGT::m_nReffCursor;
  s.prepare_code = -4;
  s.no_config = "[CDealMktdt::InitReff]配置为空!";
  s.packer_failed = "获取版本号: ";
  s.message_failed = "获取ESB消息资源失败!";
  s.prepare_failed = "[CDealMktdt::InitReff]基础信息准备失败，返回值: !";
  s.prepare_no_config = "配置资源为空:pConfig == NULL";
  s.template_failed = "[CDealHGT::PrepareReff] 加载reff03转代码文件XML失败!";
  s.object_failed = "[CDealHGT::PrepareReff] 申请基础信息对象空间失败,请重新启动!";
  s.path_empty = "沪港通基础信息文件路径为空，请确认!";
  s.path_long = "沪港通基础信息文件路径(reff04)超过1023个字符，请确认!";
  s.format_failed = "LoadConfig::格式化沪港通基础信息文件: ";
  s.missing = {"沪港通基础信息文件[", "]不存在,请确认路径!"};
  s.loaded = "读取沪港通基础信息文件成功!路径:[";
  s.xml_failed = {"[CDealHGT::LoadRefXml]基础信息文件[", "]初始化失败!"};
  return s;
}

constexpr RefFileDescriptor RefFileDescriptor::MinimumSpread() {
  RefFileDescriptor s;
  s.key = "zxjc";
  s.path = &CDealHGT::m_szZxjcPath;
  s.date = &CDealHGT::m_szZxjcDate;
  s.analyzer = &CDealHGT::m_szZxjcAnalyze;
  s.handle = &CDealHGT::m_hZxjcAnalyze;
  s.packer = &CDealHGT::m_pZxjcPacker;
  s.packer_code = -2;
  s.second_packer = &CDealHGT::m_pZxjcStepPacker;
  // The second packer takes -3 here, so the message and the preparation move on to -4 and -5. The
  // other two descriptors leave second_packer null and use -3 for the message.
  s.second_packer_code = -3;
  s.message = &CDealHGT::m_pZxjcMsg;
  s.message_code = -4;
  s.record_type = "R0403";
  s.pack = &CDealHGT::PackZxjcRecord;
  s.function_no = 112212;
  s.prepare_code = -5;
  s.no_config = "[CDealMktdt::InitZxjc]配置为空!";
  s.packer_failed = "获取版本号: ";
  s.message_failed = "获取ESB消息资源失败!";
  s.prepare_failed = "[CDealMktdt::InitZxjc]最小价差准备失败，返回值: !";
  s.prepare_no_config = "配置资源为空:pConfig == NULL";
  s.template_failed = "[CDealHGT::PrepareZxjc] 加载最小差价XML文件失败!";
  s.object_failed = "[CDealHGT::PrepareZxjc] 申请最小价差对象空间失败,请重新启动!";
  s.path_empty = "沪港通最小价差文件路径为空，请确认!";
  s.path_long = "沪港通最小价差文件路径(zxjc)超过1023个字符，请确认!";
  s.format_failed = "LoadConfig::格式化沪港通最小价差文件: ";
  s.missing = {"沪港通最小价差文件[", "]不存在,请确认路径!"};
  s.loaded = "读取沪港通最小价差文件成功!路径:[";
  s.xml_failed = {"[CDealHGT::LoadRefXml]最小价差文件[", "]初始化失败!"};
  return s;
}

constexpr RefFileDescriptor RefFileDescriptor::ExchangeRates() {
  RefFileDescriptor s;
  s.key = "exra04";
  s.path = &CDealHGT::m_szExraPath;
  s.date = &CDealHGT::m_szExraDate;
  s.analyzer = &CDealHGT::m_szExraAnalyze;
  s.handle = &CDealHGT::m_hExraAnalyze;
  s.packer = &CDealHGT::m_pExraPacker;
  s.packer_code = -2;
  s.message = &CDealHGT::m_pExraMsg;
  s.message_code = -3;
  s.record_type = "Q0402";
  s.pack = &CDealHGT::PackExraRecord;
  s.function_no = 112213;
  s.prepare_code = -4;
  s.no_config = "[CDealMktdt::InitExra]配置为空!";
  s.packer_failed = "PrepareExra获取版本号: ";
  s.message_failed = "PrepareExra获取ESB消息资源失败!";
  s.prepare_failed = "[CDealMktdt::InitExra]汇率文件准备失败，返回值: !";
  s.prepare_no_config = "PrepareExra配置资源为空:pConfig == NULL";
  s.template_failed = "[CDealHGT::PrepareExra] 加载参考汇率文件XML失败!";
  s.object_failed = "[CDealHGT::PrepareExra] 申请参考汇率对象空间失败,请重新启动!";
  s.path_empty = "沪港通参考汇率文件路径为空，请确认!";
  s.path_long = "沪港通参考汇率文件路径(exra04)超过1023个字符，请确认!";
  s.format_failed = "LoadConfig::格式化沪港通参考汇率文件: ";
  s.missing = {"沪港通参考汇率文件[", "]不存在,请确认路径!"};
  s.loaded = "读取沪港通参考汇率文件成功!路径:[";
  s.xml_failed = {"[CDealHGT::LoadExraCodeXml]参考汇率文件[", "]初始化失败!"};
  return s;
}

namespace {

// RefFile::spec keeps the addresses of these constants, so they need static storage; a descriptor
// built inside the constructor would leave the pointers dangling.
constexpr RefFileDescriptor kReff = RefFileDescriptor::BasicInformation();
constexpr RefFileDescriptor kZxjc = RefFileDescriptor::MinimumSpread();
constexpr RefFileDescriptor kExra = RefFileDescriptor::ExchangeRates();

// Must equal the length of the arrays that RefFileDescriptor::path points to: LoadConfig sees only
// a char* and cannot take the size from it. The path_long texts quote the same limit as 1023
// characters plus the terminator.
constexpr size_t kPathSize = 1024;

}  // namespace

CDealHGT::CDealHGT(CDealMktdt* mktdt) : m_pMktdt(mktdt) {
  // The working methods dereference spec without a test, so all three are set before any call can
  // arrive.
  m_reff.spec = &kReff;
  m_zxjc.spec = &kZxjc;
  m_exra.spec = &kExra;
}

int CDealHGT::InitReff(IHostConfig* config) { return Init(&m_reff, config); }
int CDealHGT::InitZxjc(IHostConfig* config) { return Init(&m_zxjc, config); }
int CDealHGT::InitExra(IHostConfig* config) { return Init(&m_exra, config); }
int CDealHGT::PrepareReff() { return Prepare(&m_reff); }
int CDealHGT::PrepareZxjc() { return Prepare(&m_zxjc); }
int CDealHGT::PrepareExra() { return Prepare(&m_exra); }
int CDealHGT::LoadRefXml() { return LoadXml(&m_reff); }
int CDealHGT::LoadExraCodeXml() { return LoadXml(&m_exra); }
int CDealHGT::CheckReffDay() { return CheckDay(&m_reff); }
int CDealHGT::CheckZxjcDay() { return CheckDay(&m_zxjc); }
int CDealHGT::CheckExraDay() { return CheckDay(&m_exra); }

void CDealHGT::UpdateToday() { LocalDateText(m_szToday); }

int CDealHGT::Init(RefFile* file, IHostConfig* config) {
  const RefFileDescriptor& s = *file->spec;
  if (config == nullptr) {
    vantor::Log(vantor::kLogError, s.no_config);
    return -1;
  }
  m_pConfig = config;
  // Cleared first, so an Init that stops at a packer or the message leaves the file marked as not
  // sendable.
  file->resources_ok = false;
  // Each packer travels with its own failure code. The second pair holds a null member pointer for
  // files with one packer, and the loop passes over it.
  for (auto [packer, code] :
       {std::pair(s.packer, s.packer_code), std::pair(s.second_packer, s.second_packer_code)}) {
    // A second initialisation keeps what it has.
    if (packer != nullptr && !(this->*packer).Create(33)) {
      vantor::LogParts(vantor::kLogCreation, s.packer_failed, 33, ", 打包器失败!");
      return code;
    }
  }
  if (!(this->*s.message).Create(0)) {
    vantor::Log(vantor::kLogCreation, s.message_failed);
    return s.message_code;
  }
  // Set before the preparation and kept if that fails: a later day check can then make the file
  // ready without another Init.
  file->resources_ok = true;

  CAutoMutex lock(&file->mutex);
  char today[9];
  LocalDateText(today);  // the day whose file the preparation opens
  // A repeated Init may still hold an analyzer and a handle; Prepare overwrites both members, so
  // they are released first.
  FreeAnalyzer(file);
  int rc = Prepare(file);
  if (rc != 0) {
    vantor::LogParts(vantor::kLogSkip, s.prepare_failed, rc);
    return s.prepare_code;
  }
  // Copies the day taken before the preparation, 8 characters and the terminator. If the work
  // starts on Monday and ends after midnight, the stamp says Monday and Tuesday's first check
  // prepares again.
  memcpy(this->*s.date, today, 9);
  return 0;
}

// Results are 0 for ready, -1 no configuration, -2 no usable path, -3 initialisation failed or
// wrong layout, -4 no analyzer object.
int CDealHGT::Prepare(RefFile* file) {
  try {
    return PrepareOrThrow(file);
  } catch (...) {
    FreeAnalyzer(file);  // no memory midway: nothing half made stays behind
    throw;
  }
}

int CDealHGT::PrepareOrThrow(RefFile* file) {
  const RefFileDescriptor& s = *file->spec;
  UpdateToday();
  if (m_pConfig == nullptr) {
    vantor::Log(vantor::kLogError, s.prepare_no_config);
    return -1;
  }
  // The three failures of LoadConfig become one result here; its log line tells them apart.
  if (LoadConfig(file) != 0) return -2;
  if (LoadXml(file) != 0) return -3;  // told by LoadXml, once per failure
  // A reference to the member itself, so the assignment below is what the senders and FreeAnalyzer
  // see.
  IRefAnalyzer*& analyzer = this->*s.analyzer;
  analyzer = NewAnalyzeObject(this->*s.handle);
  if (analyzer == nullptr) {
    vantor::Log(vantor::kLogError, s.object_failed);
    return -4;
  }
  // Each key's file holds its own layout (the analyzer picks one by the file's name): a
  // file with the records of another is the wrong file, told once.
  const char* found = nullptr;
  // Stops at the first foreign record. With key "reff04", a record that FileOfRecordType assigns
  // to "zxjc" sets found to "zxjc"; a type it returns null for is passed over.
  for (bool more = analyzer->MoveFirst() == 0 && analyzer->IsEnd() == 0; more && !found;
       more = analyzer->MoveNext() == 0) {
    const char* file_of = FileOfRecordType(analyzer->GetRecordType());
    if (file_of != nullptr && strcmp(file_of, s.key) != 0) found = file_of;
  }
  // The scan has moved the analyzer's position, and the packing routines read whatever record is
  // current.
  analyzer->MoveFirst();
  if (found != nullptr) {
    // Path and foreign layout are both part of the key, so a change of either is told anew. The
    // prefix keeps these entries apart from those of LoadXml in the same record.
    if (file->failures_told.First(std::string("layout: ") + this->*s.path + found)) {
      vantor::LogParts(vantor::kLogError, "[CDealHGT::Prepare]配置项", s.key, "的文件[",
                       this->*s.path, "]是", found, "格式的文件,不转该文件!");
    }
    // The senders test the analyzer for null, so freeing it is what keeps the wrong file from
    // being sent.
    FreeAnalyzer(file);
    return -3;
  }
  // Says the line LoadConfig held back. Clearing the record afterwards lets the same failure be
  // told again if it returns after this success.
  if (file->loaded_untold) vantor::LogParts(vantor::kLogReport, s.loaded, this->*s.path, "]");
  file->loaded_untold = false;
  file->failures_told.Clear();
  return 0;
}

int CDealHGT::LoadConfig(RefFile* file) {
  const RefFileDescriptor& s = *file->spec;
  char* path = this->*s.path;
  // The member still holds the path of the previous preparation; emptying it keeps that from
  // passing for the new one.
  path[0] = '\0';
  int rc = 0;
  switch (ConfiguredPath(m_pConfig, s.key, path, kPathSize, &rc)) {
    case PathCheck::kOk:
      break;
    case PathCheck::kEmpty:
      vantor::Log(vantor::kLogSkip, s.path_empty);
      return -1;
    case PathCheck::kTooLong:
      vantor::Log(vantor::kLogSkip, s.path_long);
      return -1;
    // Failures in this method are not entered in failures_told, so each attempt logs its line
    // again.
    case PathCheck::kUnresolved:
      vantor::LogParts(vantor::kLogError, s.format_failed, path, ", 失败，错误代码: ", rc);
      return -2;
  }
  if (!OsFileExists(path)) {
    vantor::LogParts(vantor::kLogSkip, s.missing.before, path, s.missing.after);
    return -3;
  }
  // While a failure of this file stands told, the line that it was found waits for the
  // preparation that succeeds (it would otherwise come at every check).
  if (file->failures_told.empty()) {
    vantor::LogParts(vantor::kLogReport, s.loaded, path, "]");
  } else {
    file->loaded_untold = true;
  }
  return 0;
}

int CDealHGT::LoadXml(RefFile* file) {
  const RefFileDescriptor& s = *file->spec;
  char template_path[kPathSize + 32];
  const char* path = this->*s.path;
  RefHandle& handle = this->*s.handle;
  // Zero means failure below, so a path that never reaches an initialising call ends there too.
  handle = 0;
  // Stands when the library gives no reason, as with InitAnalyze, which has no parameter for one.
  char why[200] = "unknown (the analyzer does not say)";
  if (TemplatePathBesideExecutable(template_path, sizeof(template_path)) == 0) {
    const RefExtensions* ext = RefFileExtensions();
    // Offers also covers a null table and one too short to hold the member; both fall back to the
    // plain call.
    handle = Offers(ext, &RefExtensions::InitWithReason)
                 ? ext->InitWithReason(path, template_path, why, sizeof(why))
                 : InitAnalyze(path, template_path);
  } else {
    snprintf(why, sizeof(why), "the template's path is too long");
  }
  if (handle == 0) {
    // Told once while it keeps failing for the same reason, not at every check.
    why[sizeof(why) - 1] = '\0';
    // The reason belongs to the key: the same file failing for a new reason is told again.
    if (file->failures_told.First(std::string("xml: ") + path + why)) {
      vantor::LogParts(vantor::kLogError, s.xml_failed.before, path, s.xml_failed.after);
      vantor::LogParts(vantor::kLogError, s.xml_failed.before, path, "]初始化失败的原因: ", why);
      vantor::Log(vantor::kLogError,
                  s.template_failed);  // the preparation's own line, after the reasons
    }
    return -1;
  }
  return 0;
}

int CDealHGT::CheckDay(RefFile* file) {
  const RefFileDescriptor& s = *file->spec;
  CAutoMutex lock(&file->mutex);
  char today[9];
  LocalDateText(today);  // taken before the preparation resolves the path
  UpdateToday();
  char* date = this->*s.date;
  // An empty date, as before the first success or after Release, differs from today at its first
  // character and leads to a preparation.
  if (strncmp(date, today, 8) == 0) return 0;
  // The old day's objects go before the new ones are tried. If the preparation fails, the senders
  // find no analyzer and send nothing, rather than yesterday's records.
  FreeAnalyzer(file);
  // The date stays as it was on failure, so the next check tries again.
  if (Prepare(file) != 0) return -1;
  memcpy(date, today, 9);
  return 0;
}

void CDealHGT::FreeAnalyzer(RefFile* file) {
  const RefFileDescriptor& s = *file->spec;
  IRefAnalyzer*& analyzer = this->*s.analyzer;
  // The object was made from the handle, so it goes first. Both members are reset after release,
  // which makes a second call do nothing to them.
  if (analyzer != nullptr) FreeAnalyzeObject(analyzer);
  analyzer = nullptr;
  RefHandle& handle = this->*s.handle;
  if (handle != 0) UninitAnalyze(handle);
  handle = 0;
  // A pass over a freed file starts again from the first record of the new one.
  if (s.cursor != nullptr) this->*s.cursor = 0;
}

void CDealHGT::Release() {
  for (RefFile* file : {&m_reff, &m_zxjc, &m_exra}) {
    const RefFileDescriptor& s = *file->spec;
    // The configuration pointer is kept, so a day check after Release can still prepare the file,
    // but the senders refuse it until Init sets this flag again.
    file->resources_ok = false;
    (this->*s.message).Reset();
    for (SdkRef<IPacker> CDealHGT::*packer : {s.packer, s.second_packer}) {
      if (packer != nullptr) (this->*packer).Reset();
    }
    FreeAnalyzer(file);
    (this->*s.date)[0] = '\0';
  }
  vantor::Log(vantor::kLogReport, "释放资源退出完闭!");
}

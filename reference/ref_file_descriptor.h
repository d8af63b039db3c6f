// What sets one reference file apart from the others: its members, codes and texts.
#ifndef VANTOR_REFERENCE_REF_FILE_DESCRIPTOR_H_
#define VANTOR_REFERENCE_REF_FILE_DESCRIPTOR_H_

#include <stdint.h>

#include "reference/deal_hgt.h"
#include "support/sdk_ref.h"

// Two texts said around a path.
struct RefAroundPath {
  const char* before = nullptr;
  const char* after = nullptr;
};

struct RefFileDescriptor {
  const char* key = nullptr;  // in section "HGTHQ"
  char (CDealHGT::*path)[1024] = nullptr;
  char (CDealHGT::*date)[9] = nullptr;
  IRefAnalyzer* CDealHGT::*analyzer = nullptr;
  RefHandle CDealHGT::*handle = nullptr;
  // The packer its records are sent with, a second one (the spread's step group), the
  // message, and Init's result when one cannot be created.
  SdkRef<IPacker> CDealHGT::*packer = nullptr;
  int packer_code = 0;
  SdkRef<IPacker> CDealHGT::*second_packer = nullptr;
  int second_packer_code = 0;
  SdkRef<IESBMessage> CDealHGT::*message = nullptr;
  int message_code = 0;
  // Its records: the type sent, the routine that packs one (0: packed), the function.
  const char* record_type = nullptr;
  int (CDealHGT::*pack)() = nullptr;
  int function_no = 0;
  // The place of a pass sent one record a call (basic information), rewound when the
  // file's objects go; null for a file sent whole.
  int32_t CDealHGT::*cursor = nullptr;

  int prepare_code = 0;                     // Init's result when the preparation failed
  const char* no_config = nullptr;          // Init, level 8
  const char* packer_failed = nullptr;      // level 16: then 33 and ", 打包器失败!"
  const char* message_failed = nullptr;     // level 16
  const char* prepare_failed = nullptr;     // level 4: then the result
  const char* prepare_no_config = nullptr;  // level 8
  const char* template_failed = nullptr;    // level 8
  const char* object_failed = nullptr;      // level 8
  const char* path_empty = nullptr;         // level 4
  const char* path_long = nullptr;          // level 4
  const char* format_failed = nullptr;  // level 8: then path, ", 失败，错误代码: ", result
  RefAroundPath missing;                // level 4
  const char* loaded = nullptr;         // level 2: then path and "]"
  RefAroundPath xml_failed;             // level 8

  static constexpr RefFileDescriptor BasicInformation();
  static constexpr RefFileDescriptor MinimumSpread();
  static constexpr RefFileDescriptor ExchangeRates();
};

#endif  // VANTOR_REFERENCE_REF_FILE_DESCRIPTOR_H_

// What sets one reference file apart from the others: its members, codes and texts.
#ifndef VANTOR_REFERENCE_REF_FILE_KIND_H_
#define VANTOR_REFERENCE_REF_FILE_KIND_H_

#include "reference/deal_hgt.h"

struct RefFileSpec {
  const char* key;  // in section "HGTHQ"
  char (CDealHGT::*path)[1024];
  char (CDealHGT::*date)[9];
  IRefAnalyzer* CDealHGT::*analyzer;
  RefHandle CDealHGT::*handle;
  IPacker* CDealHGT::*packers[2];
  int packer_codes[2];
  IESBMessage* CDealHGT::*message;
  int message_code;
  int prepare_code;               // Init's result when the preparation failed
  const char* no_config;          // Init, level 8
  const char* packer_failed;      // level 16: then 33 and ", 打包器失败!"
  const char* message_failed;     // level 16
  const char* prepare_failed;     // level 4: then the result
  const char* prepare_no_config;  // level 8
  const char* template_failed;    // level 8
  const char* object_failed;      // level 8
  const char* path_empty;         // level 4
  const char* path_long;          // level 4
  const char* format_failed;      // level 8: then path, ", 失败，错误代码: ", result
  const char* missing[2];         // level 4: around the path
  const char* loaded;             // level 2: then path and "]"
  const char* xml_failed[2];      // level 8: around the path
  const char* record_type;
  int function_no;
};

#endif  // VANTOR_REFERENCE_REF_FILE_KIND_H_

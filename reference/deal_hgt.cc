#include "reference/deal_hgt.h"

#include "support/log.h"

void CDealHGT::Release() { vantor::Log(2, "释放资源退出完闭!"); }

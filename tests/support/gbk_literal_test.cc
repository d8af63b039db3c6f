#include <gtest/gtest.h>

#include <string>

namespace {

// The message texts are written as UTF-8 in the source and must reach the host as GBK.
TEST(GbkLiteralTest, MessageTextIsEncodedAsGbk) {
  EXPECT_EQ(std::string("行情组件没有初始化完成"),
            std::string("\xD0\xD0\xC7\xE9\xD7\xE9\xBC\xFE\xC3\xBB\xD3\xD0\xB3\xF5\xCA\xBC\xBB\xAF"
                        "\xCD\xEA\xB3\xC9"));
}

}  // namespace

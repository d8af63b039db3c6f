/*
 * Checks that items set on a message come back from its encoded buffer, and that its references
 * and creation behave as callers rely on. Each message is prepared, filled, encoded and read back
 * through the decoder, so a layout error shared by both sides would not show here.
 */
#include <gtest/gtest.h>

#include <string>

#include "external/messaging.h"
#include "platform/sdk/decoder.h"
#include "platform/sdk/sdk_control.h"

namespace {

using vantor::sdk::DecodeMessage;
using vantor::sdk::Message;

Message Decode(IESBMessage* msg) {
  int length = -1;
  void* buffer = msg->GetBuffer(&length);
  Message out;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(DecodeMessage(buffer, static_cast<size_t>(length), &out, &error)) << error;
  return out;
}

TEST(EsbMessageTest, ItemsRoundTripInTagOrder) {
  IESBMessage* msg = NewESBMessage(0);
  ASSERT_NE(msg, nullptr);
  msg->AddRef();
  msg->Prepare(0, 620025);
  // Set in the order 54, 8, 53 and expected back as 8, 53, 54.
  msg->GetItem(54)->SetRawData("packed", 6);
  msg->GetItem(8)->SetRawData("0   22G,00700", 13);
  msg->GetItem(53)->SetInt(11);
  msg->GetItem(99);  // asked for but never set: not in the message
  Message m = Decode(msg);
  EXPECT_EQ(m.packet_type, 0);
  EXPECT_EQ(m.function_no, 620025);
  ASSERT_EQ(m.items.size(), 3u);
  EXPECT_EQ(m.items[0].tag, 8u);
  EXPECT_EQ(m.items[0].raw, "0   22G,00700");
  EXPECT_EQ(m.Find(53)->kind, 'I');
  EXPECT_EQ(m.Find(53)->integer, 11);
  EXPECT_EQ(m.Find(54)->raw, "packed");
  EXPECT_EQ(m.Find(99), nullptr);

  // Prepare starts afresh; an item pointer taken before stays usable.
  IESBItem* item8 = msg->GetItem(8);
  msg->Prepare(0, 112202);
  item8->SetRawData("row", 3);
  m = Decode(msg);
  EXPECT_EQ(m.function_no, 112202);
  // Items 53 and 54 from before Prepare are gone, and item 8 holds only its new bytes.
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].raw, "row");
  EXPECT_EQ(msg->Release(), 0);
}

TEST(EsbMessageTest, ReferenceCountingAndFailedCreation) {
  int before = vantor::sdk::LiveObjects();
  IESBMessage* msg = NewESBMessage(0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->AddRef(), 1);
  EXPECT_EQ(msg->Release(), 0);
  EXPECT_EQ(vantor::sdk::LiveObjects(), before);

  // The filter stays in force until it is reset, so it has to be cleared below or later tests
  // would get no messages either.
  vantor::sdk::SetCreationFilter(
      [](vantor::sdk::ObjectKind kind, int) { return kind != vantor::sdk::ObjectKind::kMessage; });
  EXPECT_EQ(NewESBMessage(0), nullptr);
  vantor::sdk::SetCreationFilter(nullptr);
  EXPECT_EQ(vantor::sdk::LiveObjects(), before);
}

}  // namespace

/*
 * Checks how the device table's rows map to one product: IdentityForSlot leads receiver and
 * notification rows to the cable command row, run-time binding leaves identity alone, and
 * PartnerPresent needs the partner row to be both connected and bound to a path. The fixture then
 * serves a keyboard's cable and receiver as two scripted vendor interfaces. The tests attach the
 * command channel through either one, move it with SwitchLink as the cable comes and goes, and
 * detach it. Chunk sizes are checked by counting the frames each interface received.
 */
#include <gtest/gtest.h>

#include "devices/device_links.h"
#include "scripted_device.h"

namespace kalven {
namespace {

constexpr uint16_t kVendor = 0x4b56, kCable = 0x4b01, kReceiver = 0x4b02;

// Row 0 is the cable command row, 1 the cable notification row, 2 the receiver command row and 3
// the receiver notification row.
std::vector<DeviceSlot> KeyboardSlots() {
  std::vector<DeviceSlot> rows(4);
  rows[0] = {kVendor, kCable, 1, 1, kKindKeyboardCable, kRoleCommand, 0, 0xFF1C, 0x92, 1, 2, ""};
  rows[1] = {kVendor, kCable, 1, 0, kKindKeyboardCable, kRoleNotification, 0, 0x0C, 0x01, 1, 3, ""};
  rows[2] = {kVendor, kReceiver, 1, 1, kKindKeyboardReceiver, kRoleCommand, 0, 0xFF1C, 0x92, 1, 0, ""};
  rows[3] = {kVendor, kReceiver, 1, 0, kKindKeyboardReceiver, kRoleNotification, 0, 0x0C, 0x01, 1, 1, ""};
  return rows;
}

TEST(DeviceIdentity, ReceiverAndNotificationSlotsFindTheCableRow) {
  std::vector<DeviceSlot> slots = KeyboardSlots();
  EXPECT_TRUE(SameIdentity(IdentityForSlot(slots, 0), slots[0]));
  EXPECT_TRUE(SameIdentity(IdentityForSlot(slots, 2), slots[0]));
  EXPECT_TRUE(SameIdentity(IdentityForSlot(slots, 3), slots[0]));
  EXPECT_TRUE(SameIdentity(IdentityForSlot(slots, 1), slots[0]));
  // Run-time binding does not change who the product is.
  DeviceSlot bound = slots[0];
  // connected and path are set only at run time, and SameIdentity ignores them.
  bound.connected = 1;
  bound.path = "hid#x";
  EXPECT_TRUE(SameIdentity(bound, slots[0]));
  EXPECT_FALSE(SameIdentity(slots[2], slots[0]));
  // A partner that does not point back is not followed.
  slots[0].partner = 3;
  EXPECT_TRUE(SameIdentity(IdentityForSlot(slots, 2), slots[2]));

  slots = KeyboardSlots();
  // Row 2 needs both connected set and a path before row 0 counts its partner as present. Row 2's
  // own partner, row 0, was never connected.
  EXPECT_FALSE(PartnerPresent(slots, 0));
  slots[2].connected = 1;
  EXPECT_FALSE(PartnerPresent(slots, 0));  // no path yet
  slots[2].path = "hid#receiver";
  EXPECT_TRUE(PartnerPresent(slots, 0));
  EXPECT_FALSE(PartnerPresent(slots, 2));
}

// A keyboard reachable by cable and through its receiver, each a scripted vendor interface
// that answers the link query as reachable.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every frame gets one reply holding a single byte. That byte is 0xFF when byte 3 of the frame
    // is 0xAA, the link query checked at the end of the first test, and 0 otherwise.
    auto answer = [](const test::Frame& f) {
      return std::vector<test::Frame>{test::Reply(f, 0, {static_cast<uint8_t>(f[3] == 0xAA ? 0xFF : 0)})};
    };
    cable.SetScript(answer);
    receiver.SetScript(answer);
    // Only the two command rows are bound to the scripted paths, and the notification rows stay
    // unconnected.
    slots = KeyboardSlots();
    slots[0].connected = 1;
    slots[0].path = cable.InterfacePath();
    slots[2].connected = 1;
    slots[2].path = receiver.InterfacePath();
  }
  sim::VirtualHidRoot root;
  test::ScriptedDevice cable{root, test::kVendorDescriptor, 1, kVendor, kCable};
  test::ScriptedDevice receiver{root, test::kVendorDescriptor, 1, kVendor, kReceiver};
  std::vector<DeviceSlot> slots;
  CKestrovaDeviceModel keyboard{kTypeKeyboard};
};

TEST_F(LinkTest, ReceiverFirstThenCableAndBack) {
  // Attaching through row 2 puts the channel in receiver mode with 24-byte chunks. The model still
  // takes the cable row's identity and kind.
  ASSERT_TRUE(AttachCommandChannel(keyboard, slots, 2));
  EXPECT_TRUE(keyboard.Channel().IsReceiverMode());
  EXPECT_EQ(keyboard.Channel().ChunkSize(), 24);
  EXPECT_TRUE(SameIdentity(keyboard.Identity(), slots[0]));
  EXPECT_EQ(keyboard.DeviceTypeValue(), kKindKeyboardCable);
  // A 30-byte read through the receiver takes two frames of 24 and 6 bytes. After the switch, the
  // cable's 56-byte chunk needs only one.
  uint8_t block[30] = {};
  EXPECT_EQ(keyboard.Channel().ReadMemory(0, block, 30), kCmdSuccess);
  EXPECT_EQ(receiver.Received().size(), 2u);  // 24 + 6

  LinkSwitchResult toCable = SwitchLink(keyboard, slots[0], slots[2], true);
  EXPECT_TRUE(toCable.opened);
  EXPECT_FALSE(toCable.toReceiver);
  EXPECT_FALSE(keyboard.Channel().IsReceiverMode());
  EXPECT_EQ(keyboard.Channel().ChunkSize(), 56);
  EXPECT_EQ(keyboard.Channel().ReadMemory(0, block, 30), kCmdSuccess);
  EXPECT_EQ(cable.Received().size(), 1u);

  // The cable goes: back to the receiver, whose link query answers at once.
  root.RemoveNode(cable.Node());
  // Cleared so that the only frame counted is the one SwitchLink sends while falling back.
  receiver.ClearReceived();
  LinkSwitchResult back = SwitchLink(keyboard, slots[0], slots[2], true);
  EXPECT_TRUE(back.opened);
  EXPECT_TRUE(back.toReceiver);
  EXPECT_TRUE(back.receiverAnswered);
  EXPECT_EQ(keyboard.Channel().ChunkSize(), 24);
  ASSERT_EQ(receiver.Received().size(), 1u);
  EXPECT_EQ(receiver.Received()[0][3], 0xAA);
}

TEST_F(LinkTest, FailedOpenLeavesTheChannelClosedAndDetachClosesBoth) {
  // An unknown path makes the attach fail and keeps the channel closed.
  slots[0].path = cable.InterfacePath() + "-gone";
  EXPECT_FALSE(AttachCommandChannel(keyboard, slots, 0));
  EXPECT_FALSE(keyboard.Channel().IsOpen());

  slots[0].path = cable.InterfacePath();
  ASSERT_TRUE(AttachCommandChannel(keyboard, slots, 0));
  EXPECT_TRUE(keyboard.Channel().WiredInterface().IsOpen());
  // After detach, the channel and both of its interfaces are closed. A new exchange then fails
  // with kCmdNotOpenOrNoReply.
  DetachCommandChannel(keyboard);
  EXPECT_FALSE(keyboard.Channel().IsOpen());
  EXPECT_FALSE(keyboard.Channel().WiredInterface().IsOpen());
  EXPECT_FALSE(keyboard.Channel().ReceiverInterface().IsOpen());
  EXPECT_EQ(keyboard.Channel().BeginExchange(), kCmdNotOpenOrNoReply);
}

}  // namespace
}  // namespace kalven

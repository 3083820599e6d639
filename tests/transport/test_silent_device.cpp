// A device that stops answering costs one time-out per action, not one per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "scripted_device.h"
#include "transport/command_channel.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::ScriptedDevice;

class SilentDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    ASSERT_TRUE(channel.WiredInterface().Open(device.InterfacePath(), true, true, true, false));
    ASSERT_TRUE(device.Node()->WaitForConnections(1, 2000));
    channel.SetLinkType(kLinkWired);
    channel.SetOpen(true);
  }
  void Silence(bool silent) {
    if (silent) device.SetScript([](const Frame&) { return std::vector<Frame>{}; });
    else device.SetScript(nullptr);
  }
  static double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
  // The hold is timed by this clock from here on; it moves only when the test advances it.
  void UseTestClock() {
    channel.SetClock([this] { return std::chrono::steady_clock::time_point(now.load()); });
  }
  void Advance(std::chrono::milliseconds by) { now = now.load() + by; }

  std::atomic<std::chrono::steady_clock::duration> now{std::chrono::hours(1)};

  sim::VirtualHidRoot root;
  ScriptedDevice device{root, test::kVendorDescriptor, 1, 0x1d57, 0xfa60};
  CCommandChannel channel;
};

TEST_F(SilentDeviceTest, AnActionOnASilentDeviceWaitsOutOneTimeOut) {
  Silence(true);
  std::vector<uint8_t> memory(384), leds(378, 0x40);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.ReadMemory(0, memory.data(), 384), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.WriteMemory(0, memory.data(), 384), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.WriteLedStream(leds.data(), 378), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.EndExchange(), kCmdNotOpenOrNoReply);
  const double took = Seconds(std::chrono::steady_clock::now() - start);
  // Only the first frame went out and was waited for; 15 more chunks would each wait 1 s.
  EXPECT_EQ(device.Received().size(), 1u);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3.0);
  EXPECT_TRUE(channel.IsSilent());
}

TEST_F(SilentDeviceTest, SilenceEndsAfterItsHoldOnANewAttachOrLinkAndOnAnyReply) {
  UseTestClock();
  channel.SetSilenceHold(400);
  Silence(true);
  ASSERT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);
  ASSERT_TRUE(channel.IsSilent());
  Silence(false);
  EXPECT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);  // not even tried
  EXPECT_EQ(device.Received().size(), 1u);
  Advance(600ms);
  EXPECT_FALSE(channel.IsSilent());
  EXPECT_EQ(channel.BeginExchange(), kCmdSuccess);

  // Time-outs in a row hold longer each time; a reply starts again from the first hold.
  Silence(true);
  ASSERT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);
  Advance(600ms);
  ASSERT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);
  Advance(600ms);
  EXPECT_TRUE(channel.IsSilent()) << "the second hold is twice the first";

  for (int way = 0; way < 2; ++way) {
    Silence(true);
    Advance(1000ms);
    channel.BeginExchange();
    ASSERT_TRUE(channel.IsSilent());
    Silence(false);
    if (way == 0) channel.SetOpen(true);
    else channel.SetLinkType(kLinkWired);
    EXPECT_FALSE(channel.IsSilent()) << way;
    EXPECT_EQ(channel.BeginExchange(), kCmdSuccess) << way;
  }
}

TEST_F(SilentDeviceTest, HoldsDoubleFromTwoSecondsUpToSixteen) {
  UseTestClock();
  // A frame that cannot be written counts as silence at once, without a read's time-out.
  channel.WiredInterface().Close();
  for (int64_t holdMs : {2000, 4000, 8000, 16000, 16000}) {
    ASSERT_EQ(channel.BeginExchange(), kCmdWriteFailed) << holdMs;
    Advance(std::chrono::milliseconds(holdMs - 1));
    EXPECT_TRUE(channel.IsSilent()) << holdMs;
    EXPECT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply) << holdMs;
    Advance(1ms);
    EXPECT_FALSE(channel.IsSilent()) << holdMs;
  }
}

}  // namespace
}  // namespace kalven

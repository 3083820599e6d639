/*
 * Tests the command channel against two scripted devices on a virtual HID root, one for the wired
 * interface and one for the receiver, and checks the bytes of each output frame. The fixture opens
 * both interfaces, waits until each node is connected, then selects the wired link and marks the
 * channel open; each test switches the link as it needs. The frames the tests check use report 4,
 * a little-endian checksum in bytes 1–2, the command code in byte 3, the length in byte 4, a
 * little-endian offset in bytes 5–6, the status in byte 7 and data from byte 8. Other tests cover
 * reply matching, status codes, the silence timeout, bank and length limits, a closed channel, the
 * LED stream beside exchanges, and trace output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <future>
#include <numeric>
#include <sstream>
#include <thread>

#include "platform/trace.h"
#include "scripted_device.h"
#include "transport/command_channel.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::Reply;
using test::ScriptedDevice;

// A channel with its wired and receiver interfaces each on a scripted device of its own.
class ChannelTest : public ::testing::Test {
 protected:
  // Each node must count its connection before the channel is marked open, so the first frame a
  // test sends reaches a device that is listening. Any failed assertion here stops the test before
  // its body runs.
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    ASSERT_TRUE(channel.WiredInterface().Open(wired.InterfacePath(), true, true, true, false));
    ASSERT_TRUE(channel.ReceiverInterface().Open(receiver.InterfacePath(), true, true, true, false));
    ASSERT_TRUE(wired.Node()->WaitForConnections(1, 2000));
    ASSERT_TRUE(receiver.Node()->WaitForConnections(1, 2000));
    channel.SetLinkType(kLinkWired);
    channel.SetOpen(true);
  }

  // Bytes 1 and 2 hold the checksum low byte first, compared with FrameChecksum over the same
  // 64-byte frame.
  static bool ChecksumHolds(const Frame& f) {
    return f.size() == 64 && (f[1] | (f[2] << 8)) == FrameChecksum(f.data());
  }
  // The offset is little-endian: f[5] = 0x38 and f[6] = 0x02 give 0x0238.
  static uint16_t OffsetOf(const Frame& f) { return static_cast<uint16_t>(f[5] | (f[6] << 8)); }

  sim::VirtualHidRoot root;
  // Both devices share a vendor id and interface number; only the product ids differ, and that
  // keeps their interface paths apart.
  ScriptedDevice wired{root, test::kVendorDescriptor, 1, 0x1d57, 0xfa60};
  ScriptedDevice receiver{root, test::kVendorDescriptor, 1, 0x1d57, 0xfa70};
  CCommandChannel channel;
};

// A begin frame is report 4 with command 1 and nothing else, so its checksum comes out as 1,
// stored as 01 00.
TEST_F(ChannelTest, BeginExchangeFrameIsExact) {
  EXPECT_EQ(channel.BeginExchange(), kCmdSuccess);
  auto frames = wired.Received();
  ASSERT_EQ(frames.size(), 1u);
  Frame expected(64, 0);
  expected[0] = 0x04;
  expected[1] = 0x01;
  expected[2] = 0x00;
  expected[3] = 0x01;
  EXPECT_EQ(frames[0], expected);
}

// Wired writes carry up to 56 data bytes a frame and receiver writes 24, so 100 bytes become 56 +
// 44 or 24 + 24 + 24 + 24 + 4. The offsets then run 0x0200 and 0x0238 by cable.
TEST_F(ChannelTest, ChunkedWriteFollowsTheLink) {
  std::vector<uint8_t> data(100);
  std::iota(data.begin(), data.end(), uint8_t{1});
  struct Case {
    int link;
    ScriptedDevice* device;
    std::vector<uint8_t> lengths;
  };
  const Case cases[] = {{kLinkWired, &wired, {56, 44}}, {kLinkReceiver, &receiver, {24, 24, 24, 24, 4}}};
  for (const Case& c : cases) {
    c.device->ClearReceived();
    channel.SetLinkType(c.link);
    ASSERT_EQ(channel.WriteMemory(0x0200, data.data(), 100), kCmdSuccess);
    auto frames = c.device->Received();
    ASSERT_EQ(frames.size(), c.lengths.size()) << "link " << c.link;
    uint16_t offset = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      EXPECT_EQ(f[3], 6);
      EXPECT_EQ(f[4], c.lengths[i]);
      EXPECT_EQ(OffsetOf(f), 0x0200 + offset);
      EXPECT_EQ(f[7], 0);
      EXPECT_TRUE(std::equal(f.begin() + 8, f.begin() + 8 + f[4], data.begin() + offset));
      EXPECT_TRUE(ChecksumHolds(f));
      offset = static_cast<uint16_t>(offset + c.lengths[i]);
    }
    // The last, short chunk still carries the previous chunk's tail, covered by the checksum.
    const Frame& last = frames.back();
    const Frame& before = frames[frames.size() - 2];
    // By cable the last chunk is 44 bytes long, so tail is 52; bytes 52–63 must equal the first
    // frame's bytes 52–63.
    const size_t tail = 8 + last[4];
    EXPECT_TRUE(std::equal(last.begin() + tail, last.begin() + 8 + before[4], before.begin() + tail));
  }
}

// out starts filled with 0xEE, so any byte the read leaves unwritten fails the check. The test
// expects 120 bytes to take three request frames.
TEST_F(ChannelTest, ChunkedReadAssemblesTheReplies) {
  // The device answers each read chunk with bytes equal to their memory offset.
  wired.SetScript([](const Frame& f) {
    std::vector<uint8_t> data(f[4]);
    // Each byte is its own memory offset cut to 8 bits, so a reply from the wrong chunk shows up
    // at once.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(OffsetOf(f) + i);
    return std::vector<Frame>{Reply(f, 0, data)};
  });
  std::vector<uint8_t> out(120, 0xEE);
  ASSERT_EQ(channel.ReadMemory(10, out.data(), 120), kCmdSuccess);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(10 + i)) << i;
  EXPECT_EQ(wired.Received().size(), 3u);
}

TEST_F(ChannelTest, ReplyMatchingAndStatusCodes) {
  struct Case {
    const char* what;
    int link;
    test::Script script;
    int expected;
  };
  // One reply with another command code (0x33) comes before the real reply, which carries 0x5A.
  auto stray = [](const Frame& f) {
    Frame other = Reply(f);
    other[3] = 0x33;
    return std::vector<Frame>{other, Reply(f, 0, {0x5A})};
  };
  auto twoStrays = [](const Frame& f) {
    Frame other = Reply(f);
    other[3] = 0x33;
    return std::vector<Frame>{other, other};
  };
  // Stream replies left queued ahead of the reply (a program that ended while streaming).
  auto staleStream = [](const Frame& f) {
    // Three replies with code 0x12 are more than the single stray a transaction passes over. These
    // cases expect them to be passed over all the same.
    Frame stale = Reply(f, 0, {0xEE});
    stale[3] = 0x12;
    return std::vector<Frame>{stale, stale, stale, Reply(f, 0, {0x5A})};
  };
  auto aa = [](const Frame& f) {
    Frame r = Reply(f);
    r[3] = 0xAA;
    return std::vector<Frame>{r};
  };
  // Two strays end in no reply, so at most one foreign reply is skipped. 0xAA counts as an answer
  // only on the receiver link.
  const Case cases[] = {
      {"matching reply", kLinkWired, [](const Frame& f) { return std::vector<Frame>{Reply(f)}; }, kCmdSuccess},
      {"stray reply skipped once", kLinkWired, stray, kCmdSuccess},
      {"replies to other commands are never taken", kLinkWired, twoStrays, kCmdNotOpenOrNoReply},
      {"queued stream replies are passed over", kLinkWired, staleStream, kCmdSuccess},
      {"status 0xFF", kLinkWired, [](const Frame& f) { return std::vector<Frame>{Reply(f, 0xFF)}; }, kCmdStatusFF},
      {"status 0xFE", kLinkWired, [](const Frame& f) { return std::vector<Frame>{Reply(f, 0xFE)}; }, kCmdStatusFE},
      {"0xAA from the receiver", kLinkReceiver, aa, kCmdReceiverAnsweredAA},
      {"0xAA by cable is just a stray", kLinkWired, aa, kCmdNotOpenOrNoReply},
  };
  for (const Case& c : cases) {
    channel.SetLinkType(c.link);
    ScriptedDevice& device = c.link == kLinkWired ? wired : receiver;
    device.SetScript(c.script);
    EXPECT_EQ(channel.BeginExchange(), c.expected) << c.what;
    channel.ClearSilence();
    device.SetScript(nullptr);
    // Leftover replies must not leak into the next case.
    uint8_t drain[64];
    // ReadReport with a 20 ms wait is called until it returns false, so nothing queued by this
    // case is read as the next case's reply.
    while (channel.CurrentInterface().ReadReport(drain, 64, nullptr, 20)) {
    }
  }
  // A read behind queued stream replies gets its own bytes, not the stream's.
  channel.SetLinkType(kLinkWired);
  wired.SetScript(staleStream);
  uint8_t byte = 0;
  // The byte must be 0x5A from the matching reply, not 0xEE from the stale stream replies queued
  // ahead of it.
  EXPECT_EQ(channel.ReadMemory(0, &byte, 1), kCmdSuccess);
  EXPECT_EQ(byte, 0x5A);
  wired.SetScript(nullptr);
}

// Notices that share the command collection come in among the replies; none is a reply, and
// none counts as the one stray reply a transaction passes over.
TEST(ChannelNotices, NoticesAmongRepliesAreNeverTakenForOne) {
  sim::VirtualHidRoot root;
  ASSERT_TRUE(root.Valid());
  // Notices (report 3) and replies (report 4) share one collection here, so both arrive on the
  // interface the channel reads.
  ScriptedDevice device{root, test::kNoticesWithCommandsDescriptor};
  CCommandChannel channel;
  ASSERT_TRUE(channel.WiredInterface().Open(device.InterfacePath(), true, true, true, false));
  ASSERT_TRUE(device.Node()->WaitForConnections(1, 2000));
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);

  // The leading 0x03 is the notice report id; a reply starts with 0x04.
  const Frame notice = {0x03, 0x02, 0x04};
  auto data = [](const Frame& f) {
    std::vector<uint8_t> bytes(f[4]);
    const size_t offset = f[5] | (f[6] << 8);
    // The +1 makes the expected bytes differ from the offsets: the byte at 0x40 is 0x41.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(offset + i + 1);
    return bytes;
  };
  struct Case {
    const char* what;
    test::Script script;
  };
  const Case cases[] = {
      {"notices before the reply", [&](const Frame& f) { return std::vector<Frame>{notice, notice, notice, Reply(f, 0, data(f))}; }},
      {"notices around a stray reply",
       [&](const Frame& f) {
         Frame stray = Reply(f);
         stray[3] = 0x33;
         return std::vector<Frame>{notice, stray, notice, Reply(f, 0, data(f))};
       }},
      {"notices after the reply", [&](const Frame& f) { return std::vector<Frame>{Reply(f, 0, data(f)), notice, notice}; }},
  };
  for (const Case& c : cases) {
    device.SetScript(c.script);
    // Two chunks in a row: the second gets its own reply too.
    std::vector<uint8_t> out(100, 0);
    EXPECT_EQ(channel.ReadMemory(0x40, out.data(), 100), kCmdSuccess) << c.what;
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(0x40 + i + 1)) << c.what << " " << i;
  }
  // Notices and no reply: no answer, not a notice taken for one.
  device.SetScript([&](const Frame&) { return std::vector<Frame>{notice, notice, notice}; });
  uint8_t byte = 0;
  // With only notices and no reply, the read fails as no reply; none of the notices is taken for
  // the answer.
  EXPECT_EQ(channel.ReadMemory(0, &byte, 1), kCmdNotOpenOrNoReply);
}

TEST_F(ChannelTest, MultiFrameOperationStopsAtTheFirstFailure) {
  int count = 0;
  // The second frame is answered with status 0xFE. At 56 bytes a chunk, 150 bytes need three
  // frames, so a third frame would show the write going on after the failure.
  wired.SetScript([&count](const Frame& f) { return std::vector<Frame>{Reply(f, ++count == 2 ? 0xFE : 0)}; });
  std::vector<uint8_t> data(150, 7);
  EXPECT_EQ(channel.WriteMemory(0, data.data(), 150), kCmdStatusFE);
  EXPECT_EQ(wired.Received().size(), 2u);
}

TEST_F(ChannelTest, SilenceIsNoReply) {
  // An empty reply list means silence; the channel must wait at least 900 ms before it reports no
  // reply.
  wired.SetScript([](const Frame&) { return std::vector<Frame>{}; });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST_F(ChannelTest, RegionLengthBankAndClosedChannel) {
  EXPECT_TRUE(channel.SetRegionLength(512));
  EXPECT_EQ(channel.RegionLength(), 512);
  // 513 is refused, and the length stays at the 512 set before.
  EXPECT_FALSE(channel.SetRegionLength(513));
  EXPECT_EQ(channel.RegionLength(), 512);

  std::vector<uint8_t> table(512, 0x20);
  // Bank 1 is refused before any frame goes out, while bank 0 succeeds.
  EXPECT_EQ(channel.WriteKeyTable(table.data(), 1), kCmdBadBank);
  EXPECT_TRUE(wired.Received().empty());
  EXPECT_EQ(channel.WriteKeyTable(table.data(), 0), kCmdSuccess);
  // 512 / 56 rounds up to 10 frames: nine of 56 bytes and one of 8.
  EXPECT_EQ(wired.Received().size(), 10u);  // 512 bytes in 56-byte chunks

  wired.ClearReceived();
  channel.SetOpen(false);
  uint8_t info[kDeviceInfoLength];
  EXPECT_EQ(channel.BeginExchange(), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.ReadDeviceInfo(info), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.WriteMemory(0, table.data(), 30), kCmdNotOpenOrNoReply);
  EXPECT_EQ(channel.WriteLedStream(table.data(), 30), kCmdNotOpenOrNoReply);
  // The pause gives any frame sent by mistake time to arrive before the device is checked as
  // empty.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(wired.Received().empty());
}

TEST_F(ChannelTest, ReceiverLinkQuery) {
  // By cable the answer is yes without asking.
  EXPECT_TRUE(channel.IsReceiverLinkUp());
  EXPECT_TRUE(wired.Received().empty());

  channel.SetLinkType(kLinkReceiver);
  receiver.SetScript([](const Frame& f) { return std::vector<Frame>{Reply(f, 0, {0xFF})}; });
  // A receiver query sends command 0xAA with length 0. Data byte 0xFF means the link is up, and
  // 0x00 means down.
  EXPECT_TRUE(channel.IsReceiverLinkUp());
  receiver.SetScript([](const Frame& f) { return std::vector<Frame>{Reply(f, 0, {0x00})}; });
  EXPECT_FALSE(channel.IsReceiverLinkUp());
  receiver.SetScript([](const Frame& f) { return std::vector<Frame>{Reply(f, 0xFF, {0xFF})}; });
  // A status of 0xFF counts as down even when the data byte says up.
  EXPECT_FALSE(channel.IsReceiverLinkUp());
  auto frames = receiver.Received();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0][3], 0xAA);
  EXPECT_EQ(frames[0][4], 0);
}

TEST_F(ChannelTest, MouseDataGoesInFullChunksEvenThroughTheReceiver) {
  channel.SetLinkType(kLinkReceiver);
  std::vector<uint8_t> block(120, 3);
  EXPECT_EQ(channel.WriteMouseData(block.data(), 120), kCmdSuccess);
  auto frames = receiver.Received();
  ASSERT_EQ(frames.size(), 3u);
  // 120 bytes go out as 56 + 56 + 8 through the receiver, not in the 24-byte chunks of receiver
  // memory writes.
  EXPECT_EQ(frames[0][4], 56);
  EXPECT_EQ(frames[2][4], 8);
}

TEST_F(ChannelTest, LedStreamYieldsToARunningExchange) {
  std::vector<uint8_t> colours(60, 0x80);
  // Nothing is streamed through the receiver, and that counts as done.
  channel.SetLinkType(kLinkReceiver);
  EXPECT_EQ(channel.WriteLedStream(colours.data(), 60), kCmdSuccess);
  EXPECT_TRUE(receiver.Received().empty());

  channel.SetLinkType(kLinkWired);
  EXPECT_EQ(channel.WriteLedStream(colours.data(), 60), kCmdSuccess);
  // 60 colour bytes by cable take two frames.
  EXPECT_EQ(wired.Received().size(), 2u);
  wired.ClearReceived();

  // While a configuration exchange waits for its reply, stream chunks are dropped.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  wired.SetScript([released](const Frame& f) {
    // Only command 5 frames block, so the read stays waiting for its reply until release is set.
    if (f[3] == 5) released.wait();
    return std::vector<Frame>{Reply(f)};
  });
  std::string traced = testing::TempDir() + "stream-trace.txt";
  // The old trace file is removed so that text from an earlier run cannot satisfy the check below.
  std::remove(traced.c_str());
  SetTraceTarget(traced);
  auto exchange = std::async(std::launch::async, [&] {
    uint8_t byte = 0;
    return channel.ReadMemory(0, &byte, 1);
  });
  while (!channel.IsBusy()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(channel.WriteLedStream(colours.data(), 60), kCmdSuccess);
  release.set_value();
  EXPECT_EQ(exchange.get(), kCmdSuccess);
  SetTraceTarget("");
  auto frames = wired.Received();
  // The only frame received is the read's, so the stream chunks sent during the exchange were
  // dropped, not queued.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][3], 5);
  std::ifstream in(traced);
  std::stringstream text;
  text << in.rdbuf();
  // The trace must hold the message the channel writes when it drops stream chunks.
  EXPECT_NE(text.str().find("放弃灯光数据"), std::string::npos);
}

// The LED stream runs on a thread of its own beside the configuration exchanges: each frame's
// reply goes to the thread that sent the frame, so a read never takes a stream reply's bytes.
TEST_F(ChannelTest, AStreamOnAnotherThreadNeverTakesAnExchangesReply) {
  wired.SetScript([](const Frame& f) {
    // The short sleep widens the window in which stream and read frames overlap on the one
    // interface.
    std::this_thread::sleep_for(100us);
    // Read replies echo the offset's low byte and 0xA5, and stream replies carry 0xEE, so a read
    // that took a stream reply fails the checks below.
    if (f[3] == 5) return std::vector<Frame>{Reply(f, 0, {f[5], 0xA5})};
    return std::vector<Frame>{Reply(f, 0, {0xEE, 0xEE})};
  });
  std::atomic<bool> done{false};
  std::thread streamer([&] {
    // A keyboard's whole frame: seven chunks per call.
    std::vector<uint8_t> colours(378, 0x40);
    while (!done.load()) channel.WriteLedStream(colours.data(), 60);
  });
  int wrong = 0, failed = 0;
  for (int i = 0; i < 300; ++i) {
    uint8_t bytes[2] = {};
    // Offsets stay below 200, so the echoed low byte equals the whole offset.
    const uint16_t offset = static_cast<uint16_t>(i % 200);
    if (channel.ReadMemory(offset, bytes, 2) != kCmdSuccess) ++failed;
    else if (bytes[0] != offset || bytes[1] != 0xA5) ++wrong;
  }
  // The streamer is stopped and joined before the counts are checked, so no stream call is still
  // running at the end of the test.
  done = true;
  streamer.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
}

TEST_F(ChannelTest, TraceShowsCommandAndReplyFrames) {
  std::string traced = testing::TempDir() + "frame-trace.txt";
  std::remove(traced.c_str());
  SetTraceTarget(traced);
  EXPECT_EQ(channel.BeginExchange(), kCmdSuccess);
  SetTraceTarget("");
  std::ifstream in(traced);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  // Each line: time, level and category, then the text.
  const std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} DEBUG transport: )");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, head)) << line;
  auto text = [&](size_t i) { return std::regex_replace(lines[i], head, ""); };
  EXPECT_EQ(text(0), "命令 (command frame)");
  EXPECT_EQ(text(1),
            "04 01 00 01   00 00 00 00   00 00 00 00   00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00");
  EXPECT_EQ(text(3), "返回 (reply frame)");
}

}  // namespace
}  // namespace kalven

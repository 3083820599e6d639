/*
 * Tests the emulated firmware and the generated report descriptors directly, with no HID root in
 * between. MakeFrame builds a sealed command frame, Send hands it to
 * DeviceFirmware::HandleCommand, and each test checks the reply status, the reply frame or the
 * firmware's state afterwards. ImageHeader and SendImage build multi-chunk images and stream them
 * at the cable chunk size (56) or the receiver chunk size (24). The descriptor tests parse each
 * descriptor with the program's own parser and check the collections it finds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "keys/key_catalogue.h"
#include "platform/hid_descriptor.h"
#include "sim/device_firmware.h"
#include "sim/report_descriptors.h"

using namespace kalven;
using namespace kalven::sim;

namespace {

// Byte 0 is the report id, bytes 1-2 the little-endian checksum, byte 3 the code, byte 4 the
// length, bytes 5-6 the little-endian offset, and byte 7 stays 0. At most 56 payload bytes are
// copied, so 8 + 56 fits the frame, but the length byte keeps what it was given.
Frame MakeFrame(uint8_t code, size_t length = 0, unsigned offset = 0, const uint8_t* payload = nullptr) {
  Frame f{};
  f[0] = kVendorReportId;
  f[3] = code;
  f[4] = static_cast<uint8_t>(length);
  f[5] = static_cast<uint8_t>(offset & 0xFF);
  f[6] = static_cast<uint8_t>(offset >> 8);
  if (payload) std::memcpy(&f[8], payload, std::min<size_t>(length, 56));
  unsigned sum = 0;
  // The checksum is added up after every other field is set and leaves out bytes 1-2. For example,
  // code 3, length 26, offset 8 sums to 37, so f[1] = 37 and f[2] = 0.
  for (size_t i = 3; i < 64; ++i) sum += f[i];
  f[1] = static_cast<uint8_t>(sum & 0xFF);
  f[2] = static_cast<uint8_t>((sum >> 8) & 0xFF);
  return f;
}

FirmwareReply Send(DeviceFirmware& fw, const Frame& f) { return fw.HandleCommand(f.data(), f.size()); }

// For example, ImageHeader(60, 2) starts AA 55 3C 00 02 and is followed by zeros. Only the low 8
// bits of entries are kept.
std::vector<uint8_t> ImageHeader(uint16_t total, uint16_t entries) {
  std::vector<uint8_t> image(total, 0);
  image[0] = 0xAA;
  image[1] = 0x55;
  image[2] = static_cast<uint8_t>(total & 0xFF);
  image[3] = static_cast<uint8_t>(total >> 8);
  image[4] = static_cast<uint8_t>(entries);
  return image;
}

// Sends a whole image with a command in chunks; the status of the first refused chunk, or ok.
uint8_t SendImage(DeviceFirmware& fw, uint8_t code, const std::vector<uint8_t>& image, size_t chunk) {
  for (size_t at = 0; at < image.size(); at += chunk) {
    // The last chunk may be shorter: 60 bytes at chunk 24 go as 24, 24 and 12.
    size_t n = std::min(chunk, image.size() - at);
    FirmwareReply r = Send(fw, MakeFrame(code, n, static_cast<unsigned>(at), image.data() + at));
    if (r.status != kReplyOk) return r.status;
  }
  return kReplyOk;
}

}  // namespace

TEST(Descriptors, CommandInterfaceHasFourCollectionsInTheExpectedOrder) {
  std::vector<uint8_t> d = CommandInterfaceDescriptor();
  std::vector<HidCollectionInfo> cols;
  std::string error;
  ASSERT_TRUE(ParseReportDescriptor(d.data(), d.size(), cols, &error)) << error;
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].usagePage, 0x01);
  EXPECT_EQ(cols[1].usagePage, 0x01);
  EXPECT_EQ(cols[2].usagePage, 0x000C);
  EXPECT_EQ(cols[2].usage, 0x01);
  EXPECT_EQ(cols[3].usagePage, 0xFF1C);
  EXPECT_EQ(cols[3].usage, 0x92);
  // The command collection uses input report 4, with 64 bytes in both length slots.
  EXPECT_EQ(cols[3].inputReportIds, std::vector<uint8_t>{4});
  EXPECT_EQ(cols[3].reportByteLength[0], 64);
  EXPECT_EQ(cols[3].reportByteLength[1], 64);
  // The notification collection must not share report 4 with the command collection.
  ASSERT_EQ(cols[2].inputReportIds.size(), 1u);
  EXPECT_NE(cols[2].inputReportIds[0], 4);
  // Every notification usage sent is inside its usage range, read back from a report.
  for (uint16_t usage : {0x401, 0x403, 0x5A9, 0x600, 0x1005, 0x1123, 0x11FF}) {
    // The report id comes first, then the usage little-endian: for example, 0x1123 gives 23 11.
    const uint8_t report[3] = {cols[2].inputReportIds[0], static_cast<uint8_t>(usage), static_cast<uint8_t>(usage >> 8)};
    std::vector<uint16_t> on = ReportUsagesOn(cols[2], HidReportType::Input, 0x000C, report, sizeof report);
    ASSERT_EQ(on.size(), 1u) << std::hex << usage;
    EXPECT_EQ(on[0], usage);
  }
  // Usage 0 counts as no usage at all.
  const uint8_t idle[3] = {cols[2].inputReportIds[0], 0, 0};
  EXPECT_TRUE(ReportUsagesOn(cols[2], HidReportType::Input, 0x000C, idle, sizeof idle).empty());
}

TEST(Descriptors, HeadsetAndBootInterfaces) {
  std::vector<HidCollectionInfo> cols;
  std::vector<uint8_t> d = HeadsetDescriptor();
  ASSERT_TRUE(ParseReportDescriptor(d.data(), d.size(), cols));
  // cols is reused across three parses, so these size checks need each parse to replace its
  // contents rather than append.
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].usagePage, 0x000C);
  EXPECT_EQ(cols[0].usage, 0x01);
  EXPECT_EQ(cols[0].reportByteLength[0], 64);
  EXPECT_EQ(cols[0].reportByteLength[1], 64);
  // The headset's LED reports begin with id 0xFF, as the firmware test below sends them.
  EXPECT_NE(std::find(cols[0].reportIds.begin(), cols[0].reportIds.end(), 0xFF), cols[0].reportIds.end());
  d = BootKeyboardDescriptor();
  ASSERT_TRUE(ParseReportDescriptor(d.data(), d.size(), cols));
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].usage, 0x06);
  EXPECT_EQ(cols[0].reportByteLength[0], 9);  // no id byte on the wire: 8 bytes plus the 0 id
  d = BootMouseDescriptor();
  ASSERT_TRUE(ParseReportDescriptor(d.data(), d.size(), cols));
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].usage, 0x02);
}

TEST(Firmware, KeyboardKeyTableHoldsEveryPositionDefault) {
  DeviceFirmware fw(ProductKind::Keyboard);
  const int keys = fw.InfoBlock()[5];
  ASSERT_EQ(keys, 126);
  // Three bytes per key for 126 keys is 378, which fits the 512-byte buffers the channel tests
  // use.
  ASSERT_LE(3 * keys, 512);
  EXPECT_EQ(fw.MacroCapacity(), 128u * 32);
  for (int j = 0; j < kKeyPositionCount; ++j) {
    std::optional<KeyCode> code = DefaultCodeOfPosition(j);
    // Positions with no default code must lie at 126 or beyond, past the keyboard's key count.
    if (!code) {
      EXPECT_GE(j, 126);
      continue;
    }
    int found = -1;
    // Linear search for the (type, a, b) triple among the keys.
    for (int k = 0; k < keys && found < 0; ++k)
      if (fw.KeyTable()[3 * k] == code->type && fw.KeyTable()[3 * k + 1] == code->a &&
          fw.KeyTable()[3 * k + 2] == code->b)
        found = k;
    EXPECT_GE(found, 0) << "position " << j;
    // Its LED is numbered as the page numbers the key (Esc LED 0, ` 21, left Ctrl 105).
    if (found == j) {
      EXPECT_EQ(fw.LedTable()[found], j) << "position " << j;
    }
  }
}

TEST(Firmware, MouseInformationAndButtons) {
  DeviceFirmware fw(ProductKind::Mouse);
  const auto& info = fw.InfoBlock();
  EXPECT_EQ(info[5], 11);
  EXPECT_EQ(info[6], 16);
  // Bytes 9-10, 12-13 and 14-15 are read as little-endian 16-bit values.
  EXPECT_EQ(info[9] | (info[10] << 8), kMouseSensorCode);
  EXPECT_EQ(info[11], 50);
  EXPECT_EQ(info[12] | (info[13] << 8), 518);
  EXPECT_EQ(info[14] | (info[15] << 8), 100);
  const uint8_t left[3] = {0x10, 0x01, 0x00}, fire[3] = {0x14, 0x78, 0x02};
  EXPECT_EQ(std::memcmp(&fw.KeyTable()[0], left, 3), 0);
  // Three bytes per button, so byte 30 is the start of entry 10.
  EXPECT_EQ(std::memcmp(&fw.KeyTable()[30], fire, 3), 0);
  // Slot 1 of the settings block: stage 1 of five, 800 DPI as slider position 14.
  const auto& mem = fw.ConfigMemory();
  EXPECT_EQ(mem[128 + 12], 1);
  // 128 + 14 + 9 + 2 = 153.
  EXPECT_EQ(mem[128 + 14 + 9 + 2], 14);
  EXPECT_EQ(mem[128 + 59], 1);
}

TEST(Firmware, RejectsMalformedFramesAndUnknownCommands) {
  DeviceFirmware fw(ProductKind::Keyboard);
  Frame bad = MakeFrame(5, 8, 0);
  // Flipping one checksum bit alone is enough for rejection.
  bad[1] ^= 1;
  EXPECT_EQ(Send(fw, bad).status, kReplyRejected);
  // 57 is one more than the 56 payload bytes a frame holds.
  EXPECT_EQ(Send(fw, MakeFrame(5, 57, 0)).status, kReplyRejected);
  // 8 bytes at kConfigMemorySize - 4 run 4 bytes past the end.
  EXPECT_EQ(Send(fw, MakeFrame(5, 8, kConfigMemorySize - 4)).status, kReplyRejected);
  EXPECT_EQ(Send(fw, MakeFrame(3, 4, 32)).status, kReplyRejected);  // past the 34-byte block
  // An unknown code gets kReplyRefused, which differs from the kReplyRejected given for malformed
  // frames.
  EXPECT_EQ(Send(fw, MakeFrame(0x42)).status, kReplyRefused);
  // 26 bytes at offset 8 end exactly at 34, so they are accepted.
  FirmwareReply ok = Send(fw, MakeFrame(3, 34 - 8, 8));
  EXPECT_EQ(ok.status, kReplyOk);
  EXPECT_EQ(ok.frame[3], 3);
  // Replies are sealed the same way as commands.
  unsigned sum = 0;
  for (size_t i = 3; i < 64; ++i) sum += ok.frame[i];
  EXPECT_EQ(ok.frame[1] | (ok.frame[2] << 8), sum & 0xFFFF);
}

TEST(Firmware, MacroMemoryChecksTheImageAndItsCapacity) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    size_t chunk;
    uint8_t status;
  };
  std::vector<uint8_t> good = ImageHeader(60, 2);
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 0x55;
  badMagic[1] = 0xAA;
  // 4096 bytes fill the capacity exactly (73 chunks of 56 plus 8), and 4100 go 4 over it.
  std::vector<uint8_t> exactlyFull = ImageHeader(128 * 32, 1);
  std::vector<uint8_t> tooBig = ImageHeader(128 * 32 + 4, 1);
  const Case cases[] = {
      {"wired chunks", good, 56, kReplyOk},
      {"receiver chunks", good, 24, kReplyOk},
      {"little-endian magic AA 55 only", badMagic, 56, kReplyRefused},
      {"fills the memory", exactlyFull, 56, kReplyOk},
      {"one unit too many", tooBig, 56, kReplyRefused},
  };
  for (const Case& c : cases) {
    DeviceFirmware fw(ProductKind::Keyboard);
    EXPECT_EQ(SendImage(fw, 21, c.image, c.chunk), c.status) << c.name;
    // An image counts as complete only when every chunk was accepted, and then exactly one
    // download is recorded.
    EXPECT_EQ(fw.MacroImage().complete, c.status == kReplyOk) << c.name;
    if (c.status == kReplyOk) {
      EXPECT_EQ(fw.MacroImage().bytes, c.image) << c.name;
      EXPECT_EQ(fw.MacroImage().downloads, 1) << c.name;
    }
  }
  // A continuation chunk with no image under way is refused, and so is one past the length.
  DeviceFirmware fw(ProductKind::Keyboard);
  // The first 56 bytes of the 60-byte image start a download. A further 8 bytes at offset 56 would
  // reach 64, past the header's length of 60.
  EXPECT_EQ(Send(fw, MakeFrame(21, 8, 56, good.data())).status, kReplyRefused);
  EXPECT_EQ(Send(fw, MakeFrame(21, 56, 0, good.data())).status, kReplyOk);
  EXPECT_EQ(Send(fw, MakeFrame(21, 8, 56, good.data())).status, kReplyRefused);
}

TEST(Firmware, LedStreamAssemblesWholeFrames) {
  DeviceFirmware fw(ProductKind::Keyboard);
  std::vector<uint8_t> colours(170 * 3);
  // 510 values from 0 upward, wrapping at 256.
  std::iota(colours.begin(), colours.end(), 0);
  // Sends chunks while at + 56 < 510, that is nine full chunks covering 504 bytes. Until the last
  // 6 arrive, no frame exists.
  for (size_t at = 0; at + 56 < colours.size(); at += 56)
    ASSERT_EQ(Send(fw, MakeFrame(18, 56, static_cast<unsigned>(at), colours.data() + at)).status, kReplyOk);
  EXPECT_EQ(fw.LedFramesReceived(), 0);
  EXPECT_TRUE(fw.LastLedFrame().empty());
  const size_t last = (colours.size() / 56) * 56;
  ASSERT_EQ(Send(fw, MakeFrame(18, colours.size() - last, last, colours.data() + last)).status, kReplyOk);
  EXPECT_EQ(fw.LedFramesReceived(), 1);
  EXPECT_EQ(fw.LastLedFrame(), colours);
}

TEST(Firmware, HeadsetLedReportsMakeAFrame) {
  DeviceFirmware fw(ProductKind::Headset);
  const uint8_t groups[] = {0xAA, 0xAD, 0xAB, 0xAE, 0xAC, 0xAF};
  int sent = 0;
  for (int pair = 0; pair < 3; ++pair) {
    for (uint8_t copy : {0x22, 0x44}) {
      for (int half = 0; half < 2; ++half) {
        uint8_t report[kHeadsetLedReportSize] = {0xFF, copy, groups[2 * pair + half]};
        // The value is 10 * pair + LED index, where the LED index is i + 7 * half. That is why LED
        // 8's green is 10 + 8 and LED 12's blue is 20 + 12.
        for (int i = 0; i < 7; ++i) report[4 + i] = static_cast<uint8_t>(10 * pair + i + 7 * half);
        // Checked before each report, so the frame can only have come from the twelfth.
        EXPECT_EQ(fw.LedFramesReceived(), 0);
        ASSERT_TRUE(fw.HandleLedReport(report, sizeof report));
        ++sent;
      }
    }
  }
  EXPECT_EQ(sent, 12);
  ASSERT_EQ(fw.LedFramesReceived(), 1);
  const std::vector<uint8_t>& frame = fw.LastLedFrame();
  ASSERT_EQ(frame.size(), 13u * 3);
  EXPECT_EQ(frame[3 * 0 + 0], 0);        // red of LED 0
  EXPECT_EQ(frame[3 * 8 + 1], 10 + 8);   // green of LED 8
  EXPECT_EQ(frame[3 * 12 + 2], 20 + 12); // blue of LED 12
  // Group 0x12 is not one of the six, so the report is turned down.
  const uint8_t stranger[kHeadsetLedReportSize] = {0xFF, 0x22, 0x12};
  EXPECT_FALSE(fw.HandleLedReport(stranger, sizeof stranger));
}

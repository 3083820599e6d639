/*
 * Checks the report-descriptor parser and the report helpers built on its output. Each test parses
 * a byte table into HidCollectionInfo records. It then checks the collection identity, report ids,
 * report lengths and button or value capabilities, and decodes sample reports through
 * ReportUsagesOn, ReportUsageValue and ScaleUsageValue. The last test requires every malformed
 * table to be refused with an empty result and an error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hid_descriptor.h"
#include "scripted_device.h"

namespace kalven {
namespace {

using Bytes = std::vector<uint8_t>;

// The boot keyboard of the HID specification's appendix B.1 (no report ids).
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
    0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01,
    0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// A mouse with a nested physical collection, push/pop around the wheel, a long item, and
// a 12-bit signed X/Y pair under report id 2.
const Bytes kMouseWithExtras = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xA1, 0x00,
    0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02,
    0x75, 0x03, 0x95, 0x01, 0x81, 0x03,                          // padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x16, 0x01, 0xF8, 0x26, 0xFF, 0x07, 0x75, 0x0C, 0x95, 0x02, 0x81, 0x06,
    0xA4,                                                        // push
    0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06,
    0xB4,                                                        // pop
    0xFE, 0x02, 0x10, 0xAA, 0xBB,                                // long item, skipped
    0xC0, 0xC0};

TEST(DescriptorParser, BootKeyboardHasOneCollectionWithoutReportIds) {
  std::vector<HidCollectionInfo> cs;
  std::string error;
  // The error text is streamed into the assertion message, so a parse failure shows the parser's
  // own reason.
  ASSERT_TRUE(ParseReportDescriptor(kBootKeyboard.data(), kBootKeyboard.size(), cs, &error)) << error;
  ASSERT_EQ(cs.size(), 1u);
  const HidCollectionInfo& c = cs[0];
  EXPECT_EQ(c.usagePage, 0x01);
  EXPECT_EQ(c.usage, 0x06);
  EXPECT_FALSE(c.usesReportIds);
  // 8 bytes of input and 1 of output, each with the id byte in front.
  EXPECT_EQ(c.reportByteLength[0], 9);
  EXPECT_EQ(c.reportByteLength[1], 2);
  EXPECT_EQ(c.reportByteLength[2], 0);
  // Modifier bits and the six-key array are buttons; LEDs are output buttons.
  ASSERT_EQ(c.buttons[0].size(), 2u);
  EXPECT_FALSE(c.buttons[0][0].isArray);
  EXPECT_TRUE(c.buttons[0][1].isArray);
  // Eight modifier bits plus six array slots give the 14 usages one input report on page 0x07 can
  // list at most.
  EXPECT_EQ(c.MaxUsageListLength(HidReportType::Input, 0x07), 14u);
  EXPECT_EQ(c.buttons[1].size(), 1u);

  // Left Shift held, 'a' (0x04) and 'b' (0x05) pressed.
  const uint8_t report[9] = {0, 0x02, 0, 0x04, 0x05, 0, 0, 0, 0};
  // The modifier bit's usage comes first, then the array entries in slot order; the zero slots
  // produce no usage.
  EXPECT_EQ(ReportUsagesOn(c, HidReportType::Input, 0x07, report, sizeof report),
            (std::vector<uint16_t>{0xE1, 0x04, 0x05}));
}

TEST(DescriptorParser, NestedCollectionsPushPopAndSignedValues) {
  std::vector<HidCollectionInfo> cs;
  std::string error;
  ASSERT_TRUE(ParseReportDescriptor(kMouseWithExtras.data(), kMouseWithExtras.size(), cs, &error)) << error;
  ASSERT_EQ(cs.size(), 1u);
  const HidCollectionInfo& c = cs[0];
  EXPECT_TRUE(c.usesReportIds);
  EXPECT_EQ(c.inputReportIds, (std::vector<uint8_t>{2}));
  // 5 + 3 bits, 2 x 12 bits, 8 bits: 5 bytes, plus the id.
  EXPECT_EQ(c.reportByteLength[0], 6);
  ASSERT_EQ(c.values[0].size(), 2u);
  EXPECT_EQ(c.values[0][0].usageList, (std::vector<uint16_t>{0x30, 0x31}));
  // The offset is counted without the report id byte: 5 button bits and 3 padding bits put X at
  // bit 8.
  EXPECT_EQ(c.values[0][0].bitOffset, 8u);

  // Buttons 1 and 3, X = -2 (0xFFE), Y = 5, wheel = -1.
  const uint8_t report[6] = {2, 0x05, 0xFE, 0x5F, 0x00, 0xFF};
  EXPECT_EQ(ReportUsagesOn(c, HidReportType::Input, 0x09, report, sizeof report), (std::vector<uint16_t>{1, 3}));
  uint32_t raw = 0;
  const HidValueCaps* caps = nullptr;
  int32_t scaled = 0;
  // Besides the raw field, the call hands back the capability record of the field, which
  // ScaleUsageValue needs to turn 0xFFE into -2.
  ASSERT_TRUE(ReportUsageValue(c, HidReportType::Input, 0x01, 0x30, report, sizeof report, raw, &caps));
  EXPECT_EQ(raw, 0xFFEu);
  ASSERT_TRUE(ScaleUsageValue(*caps, raw, scaled));
  EXPECT_EQ(scaled, -2);
  ASSERT_TRUE(ReportUsageValue(c, HidReportType::Input, 0x01, 0x31, report, sizeof report, raw, &caps));
  ASSERT_TRUE(ScaleUsageValue(*caps, raw, scaled));
  EXPECT_EQ(scaled, 5);
  ASSERT_TRUE(ReportUsageValue(c, HidReportType::Input, 0x01, 0x38, report, sizeof report, raw, &caps));
  ASSERT_TRUE(ScaleUsageValue(*caps, raw, scaled));
  EXPECT_EQ(scaled, -1);
  // A usage the report does not carry.
  EXPECT_FALSE(ReportUsageValue(c, HidReportType::Input, 0x01, 0x32, report, sizeof report, raw));
}

TEST(DescriptorParser, EachTopLevelCollectionKeepsItsOwnReports) {
  const Bytes& d = test::kConsumerAndVendorDescriptor;
  std::vector<HidCollectionInfo> cs;
  // The error argument is optional here.
  ASSERT_TRUE(ParseReportDescriptor(d.data(), d.size(), cs));
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].usagePage, 0x0C);
  EXPECT_EQ(cs[0].usage, 0x01);
  EXPECT_EQ(cs[0].inputReportIds, (std::vector<uint8_t>{3}));
  EXPECT_EQ(cs[0].reportByteLength[0], 3);
  EXPECT_EQ(cs[0].reportByteLength[1], 0);
  EXPECT_EQ(cs[1].usagePage, 0xFF1C);
  EXPECT_EQ(cs[1].usage, 0x92);
  EXPECT_EQ(cs[1].inputReportIds, (std::vector<uint8_t>{4}));
  EXPECT_EQ(cs[1].reportByteLength[0], 64);
  EXPECT_EQ(cs[1].reportByteLength[1], 64);

  // Consumer usage 0x503 lies above 0xFF and comes back whole; 0 means nothing pressed.
  const uint8_t press[3] = {3, 0x03, 0x05};
  // The two bytes after id 3 form one little-endian usage: 0x03 then 0x05 give 0x503.
  EXPECT_EQ(ReportUsagesOn(cs[0], HidReportType::Input, 0x0C, press, 3), (std::vector<uint16_t>{0x503}));
  const uint8_t release[3] = {3, 0, 0};
  EXPECT_TRUE(ReportUsagesOn(cs[0], HidReportType::Input, 0x0C, release, 3).empty());
  // A report of another id carries nothing of this collection.
  const uint8_t other[3] = {4, 0x03, 0x05};
  // Reports are matched by their first byte, so the same payload under id 4 yields no consumer
  // usages.
  EXPECT_TRUE(ReportUsagesOn(cs[0], HidReportType::Input, 0x0C, other, 3).empty());
}

TEST(DescriptorParser, MalformedDescriptorsAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes pushes;
  // Nine pushes in a row must overflow the global-item stack.
  for (int i = 0; i < 9; ++i) pushes.push_back(0xA4);
  Bytes deep;
  // Thirty-three nested collections must exceed the allowed depth.
  for (int i = 0; i < 33; ++i) deep.insert(deep.end(), {0xA1, 0x00});
  const Case cases[] = {
      {"empty", {}},
      {"collection never closed", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01}},
      {"end collection without collection", {0xC0}},
      {"push stack overflow", pushes},
      {"pop without push", {0xB4}},
      {"collections nested too deep", deep},
      {"truncated short item", {0x05, 0x01, 0x26, 0xFF}},
      {"truncated long item", {0xFE, 0x10, 0x00, 0x01}},
      {"report id 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}},
      {"absurd report count", {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
      {"field wider than 32 bits", {0xA1, 0x01, 0x75, 0x40, 0x95, 0x01, 0x09, 0x01, 0x81, 0x02, 0xC0}},
      {"report longer than 4096 bytes",
       {0xA1, 0x01, 0x75, 0x20, 0x96, 0x00, 0x04, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02, 0xC0}},
      {"main item outside any collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
      {"usage minimum above maximum", {0xA1, 0x01, 0x19, 0x10, 0x29, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00, 0xC0}},
      {"only a long item", {0xFE, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    std::vector<HidCollectionInfo> cs;
    std::string error;
    EXPECT_FALSE(ParseReportDescriptor(c.bytes.data(), c.bytes.size(), cs, &error)) << c.what;
    // A refused descriptor must leave no partial collections behind in the output vector.
    EXPECT_TRUE(cs.empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
}  // namespace kalven

/*
 * Builds HID report descriptors as byte vectors through a chained writer that appends one short
 * item per call, with helpers that add the keyboard, notification and vendor parts. Each public
 * function starts a fresh writer, appends its collections in order and takes the bytes. Global
 * items such as usage page, logical range, report size and report id stay in force until set
 * again, so many fields inherit values from earlier calls, and reordering calls changes what they
 * inherit.
 */
#include "sim/report_descriptors.h"

namespace kalven::sim {

namespace {

// Short items of the HID 1.11 report descriptor (section 6.2.2.2): one prefix byte
// (tag, type, size code) and 0, 1, 2 or 4 data bytes, little-endian.
class DescriptorWriter {
 public:
  DescriptorWriter& UsagePage(uint32_t v) { return Unsigned(0x04, v); }
  DescriptorWriter& Usage(uint32_t v) { return Unsigned(0x08, v); }
  DescriptorWriter& UsageMin(uint32_t v) { return Unsigned(0x18, v); }
  DescriptorWriter& UsageMax(uint32_t v) { return Unsigned(0x28, v); }
  DescriptorWriter& LogicalMin(int32_t v) { return Signed(0x14, v); }
  DescriptorWriter& LogicalMax(int32_t v) { return Signed(0x24, v); }
  DescriptorWriter& ReportSize(uint32_t v) { return Unsigned(0x74, v); }
  DescriptorWriter& ReportCount(uint32_t v) { return Unsigned(0x94, v); }
  DescriptorWriter& ReportId(uint8_t v) { return Unsigned(0x84, v); }
  DescriptorWriter& Application() { return Unsigned(0xA0, 0x01); }
  DescriptorWriter& Physical() { return Item(0xA0, 0x00, 1); }
  DescriptorWriter& End() {
    bytes_.push_back(0xC0);
    return *this;
  }
  // Main item flags (section 6.2.2.5): bit 0 constant, bit 1 variable, bit 2 relative.
  DescriptorWriter& Input(uint8_t flags) { return Item(0x80, flags, 1); }
  DescriptorWriter& Output(uint8_t flags) { return Item(0x90, flags, 1); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  // The low two bits of the prefix hold the size code, 3 standing for four bytes; data follows
  // least significant byte first, so prefix 0x04 with 0x1234 and size 2 gives 0x06 0x34 0x12.
  DescriptorWriter& Item(uint8_t prefix, uint32_t value, int size) {
    const uint8_t code = size == 0 ? 0 : size == 1 ? 1 : size == 2 ? 2 : 3;
    bytes_.push_back(static_cast<uint8_t>(prefix | code));
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  // Picks the smallest width: UsagePage(0xFF1C) needs two bytes and comes out as 0x06 0x1C 0xFF,
  // while 0x10000 would need four.
  DescriptorWriter& Unsigned(uint8_t prefix, uint32_t v) { return Item(prefix, v, v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4); }
  // Widths follow the signed range so that sign extension gives back v: 255 takes two bytes (0xFF
  // 0x00), while -127 fits in one (0x81).
  DescriptorWriter& Signed(uint8_t prefix, int32_t v) {
    const int size = (v >= -128 && v <= 127) ? 1 : (v >= -32768 && v <= 32767) ? 2 : 4;
    return Item(prefix, static_cast<uint32_t>(v), size);
  }
  std::vector<uint8_t> bytes_;
};

constexpr uint8_t kData = 0x00;      // data, array, absolute
constexpr uint8_t kVariable = 0x02;  // data, variable, absolute
constexpr uint8_t kConstant = 0x01;
constexpr uint8_t kRelative = 0x06;  // data, variable, relative

void KeyboardCollection(DescriptorWriter& w, bool withReportId) {
  w.UsagePage(0x01).Usage(0x06).Application();
  if (withReportId) w.ReportId(kKeyboardReportId);
  w.UsagePage(0x07).UsageMin(0xE0).UsageMax(0xE7).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(8).Input(kVariable);
  // The bit field inherits logical 0..1 and the one-bit size from the modifier line; usages 0x00
  // to 0x9F give 160 bits, or 20 bytes.
  if (withReportId) {
    // Every key as one bit, so any number of keys can be down at once.
    w.UsageMin(0x00).UsageMax(0x9F).ReportCount(160).Input(kVariable);
  } else {
    // Boot layout: a constant byte after the modifiers, five output bits padded to a byte, then
    // six 8-bit key codes as an array.
    w.ReportCount(1).ReportSize(8).Input(kConstant);
    w.UsagePage(0x08).UsageMin(0x01).UsageMax(0x05).ReportCount(5).ReportSize(1).Output(kVariable);
    w.ReportCount(1).ReportSize(3).Output(kConstant);
    // The range is widened to 0..255 because the earlier fields left it at 0..1.
    w.UsagePage(0x07).UsageMin(0x00).UsageMax(0xFF).LogicalMin(0).LogicalMax(0xFF).ReportSize(8).ReportCount(6).Input(kData);
  }
  w.End();
}

void NoticeReport(DescriptorWriter& w) {
  // One array field whose value is the usage itself; 0 is the null value (nothing on).
  w.ReportId(kNoticeReportId)
      .UsagePage(kConsumerUsagePage)
      .UsageMin(1)
      .UsageMax(kNoticeUsageMax)
      .LogicalMin(1)
      .LogicalMax(kNoticeUsageMax)
      .ReportSize(16)
      .ReportCount(1)
      .Input(kData);
}

void VendorReport(DescriptorWriter& w, uint16_t page) {
  // Input and output each carry 63 data bytes, and the id byte makes up the 64 of
  // kVendorReportSize.
  w.ReportId(kVendorReportId)
      .UsagePage(page)
      .Usage(0x01)
      .LogicalMin(0)
      .LogicalMax(0xFF)
      .ReportSize(8)
      .ReportCount(kVendorReportSize - 1)
      .Input(kVariable)
      .Usage(0x02)
      .ReportCount(kVendorReportSize - 1)
      .Output(kVariable);
}

}  // namespace

std::vector<uint8_t> BootKeyboardDescriptor() {
  DescriptorWriter w;
  KeyboardCollection(w, false);
  return w.Take();
}

std::vector<uint8_t> BootMouseDescriptor() {
  DescriptorWriter w;
  // Buttons and axes sit in a physical collection nested inside the application collection, which
  // is why End is called twice at the end.
  w.UsagePage(0x01).Usage(0x02).Application().Usage(0x01).Physical();
  w.UsagePage(0x09).UsageMin(1).UsageMax(5).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(5).Input(kVariable);
  w.ReportSize(3).ReportCount(1).Input(kConstant);
  // Three 8-bit axes in -127..127 follow the button byte, making the input four bytes.
  w.UsagePage(0x01).Usage(0x30).Usage(0x31).Usage(0x38).LogicalMin(-127).LogicalMax(127).ReportSize(8).ReportCount(3);
  w.Input(kRelative).End().End();
  return w.Take();
}

std::vector<uint8_t> CommandInterfaceDescriptor() {
  DescriptorWriter w;
  KeyboardCollection(w, true);
  // Each collection sets its own usage page and report id, or the keyboard's page 0x07 and id 1
  // would carry over.
  w.UsagePage(0x01).Usage(0x80).Application().ReportId(kSystemControlReportId);
  w.UsageMin(0x81).UsageMax(0x83).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(3).Input(kVariable);
  w.ReportCount(5).Input(kConstant).End();
  w.UsagePage(kConsumerUsagePage).Usage(kConsumerControlUsage).Application();
  NoticeReport(w);
  w.End();
  w.UsagePage(kVendorUsagePage).Usage(kVendorUsage).Application();
  VendorReport(w, kVendorUsagePage);
  w.End();
  return w.Take();
}

std::vector<uint8_t> HeadsetDescriptor() {
  DescriptorWriter w;
  w.UsagePage(kConsumerUsagePage).Usage(kConsumerControlUsage).Application();
  NoticeReport(w);
  VendorReport(w, kVendorUsagePage);
  // The field inherits the vendor page, 8-bit size and 0..255 range from VendorReport; 16 data
  // bytes plus the id byte give 17.
  w.ReportId(kHeadsetLedReportId).Usage(0x03).ReportCount(kHeadsetLedReportSize - 1).Output(kVariable);
  w.End();
  return w.Take();
}

}  // namespace kalven::sim

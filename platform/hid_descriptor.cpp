/*
 * Parses a HID report descriptor item by item into capability tables per top-level collection,
 * then reads button usages and values out of raw reports with those tables. The parser keeps the
 * global state (with a push/pop stack), a local state cleared after every main item, the
 * collection depth, and a running bit offset per report type and report id. Each Input, Output or
 * Feature item claims the next bits of its report and records a button or value entry on the last
 * top-level collection. Report lengths and id lists are filled in only after the whole descriptor
 * is read. The readers take byte 0 of a report as its id and count bit offsets from byte 1.
 */
#include "platform/hid_descriptor.h"

#include <algorithm>
#include <map>

namespace kalven {
namespace {

// Item type and tag values, HID 1.11 section 6.2.2.
enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };
enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : uint8_t {
  kUsagePage = 0x0, kLogicalMin = 0x1, kLogicalMax = 0x2, kPhysicalMin = 0x3, kPhysicalMax = 0x4,
  kUnitExponent = 0x5, kUnit = 0x6, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9,
  kPush = 0xA, kPop = 0xB
};
enum LocalTag : uint8_t { kUsage = 0x0, kUsageMin = 0x1, kUsageMax = 0x2, kDelimiter = 0xA };

// 6.2.2.7: global items carry the state every following main item is described with.
struct GlobalState {
  uint16_t usagePage = 0;
  int32_t logicalMin = 0;
  int32_t logicalMax = 0;
  // The raw bits and item size of the maximum are kept so that a data item can reread it as
  // unsigned.
  uint32_t logicalMaxRaw = 0;
  uint8_t logicalMaxSize = 0;
  int32_t physicalMin = 0;
  int32_t physicalMax = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  // 0 means no Report ID item has been seen; the parser accepts only 1..255 from the descriptor.
  uint8_t reportId = 0;
};

// 6.2.2.8: local items describe the next main item only.
struct LocalState {
  std::vector<uint32_t> usages;  // extended usages: page << 16 | usage, page 0 = global page
  bool hasMin = false, hasMax = false;
  uint32_t usageMin = 0, usageMax = 0;
  void Clear() { *this = LocalState(); }
};

// Sign-extends by the item's data size: 0xFF in one byte gives -1, 0x00FF in two bytes gives 255.
// A zero-size item has raw 0 and so yields 0.
int32_t SignedData(uint32_t raw, uint8_t size) {
  switch (size) {
    case 1: return static_cast<int8_t>(raw);
    case 2: return static_cast<int16_t>(raw);
    default: return static_cast<int32_t>(raw);
  }
}

// Reads bits least significant first: result bit i is bit (offset+i)%8 of byte (offset+i)/8.
// Offset 6, size 4 over bytes 0xC0 0x03 takes bits 6 and 7 of byte 0 and bits 0 and 1 of byte 1,
// giving 0xF. Fails for a size of 0 or above 32, or a field running past the data.
uint32_t ExtractBits(const uint8_t* data, size_t byteLength, uint32_t bitOffset, uint32_t bitSize,
                     bool& ok) {
  uint64_t end = uint64_t(bitOffset) + bitSize;
  if (bitSize == 0 || bitSize > 32 || end > uint64_t(byteLength) * 8) {
    ok = false;
    return 0;
  }
  uint64_t value = 0;
  for (uint32_t i = 0; i < bitSize; ++i) {
    uint32_t bit = bitOffset + i;
    if (data[bit / 8] & (1u << (bit % 8))) value |= uint64_t(1) << i;
  }
  ok = true;
  return static_cast<uint32_t>(value);
}

// Sign-extends only when the logical range admits negatives: 8-bit 0xFE with logicalMin -127 gives
// -2, with logicalMin 0 it stays 254. bitSize must be 1..32.
int64_t FieldAsLogical(uint32_t raw, uint32_t bitSize, int32_t logicalMin) {
  if (logicalMin < 0 && bitSize < 32 && (raw & (1u << (bitSize - 1)))) {
    return int64_t(raw) - (int64_t(1) << bitSize);
  }
  if (logicalMin < 0 && bitSize == 32) return static_cast<int32_t>(raw);
  return raw;
}

// Single use: all state accumulates over one Run, and Run moves the collections out at the end.
class Parser {
 public:
  explicit Parser(std::string* error) : error_(error) {}

  bool Run(const uint8_t* data, size_t length, std::vector<HidCollectionInfo>& out) {
    if (length == 0) return Fail("empty report descriptor");
    if (length > kHidMaxDescriptorBytes) return Fail("report descriptor longer than 4096 bytes");
    size_t pos = 0;
    while (pos < length) {
      uint8_t prefix = data[pos];
      // 6.2.2.3 Long items: skipped, as no long item tags are defined.
      if (prefix == 0xFE) {
        if (pos + 3 > length) return Fail("truncated long item");
        size_t dataSize = data[pos + 1];
        if (pos + 3 + dataSize > length) return Fail("long item runs past the descriptor");
        pos += 3 + dataSize;
        continue;
      }
      // 6.2.2.2 Short items: one prefix byte then 0, 1, 2 or 4 data bytes.
      static constexpr uint8_t kSizes[4] = {0, 1, 2, 4};
      // The prefix 0x75 splits into size code 1 (one data byte), type 1 (global) and tag 7 (Report
      // Size); size code 3 means four bytes.
      uint8_t size = kSizes[prefix & 0x3];
      uint8_t type = (prefix >> 2) & 0x3;
      uint8_t tag = prefix >> 4;
      if (pos + 1 + size > length) return Fail("truncated short item");
      uint32_t raw = 0;
      // Item data is little-endian: bytes 0x34 0x12 give 0x1234.
      for (uint8_t i = 0; i < size; ++i) raw |= uint32_t(data[pos + 1 + i]) << (8 * i);
      pos += 1 + size;
      bool ok = true;
      switch (type) {
        case kMain: ok = MainItem(tag, raw); break;
        case kGlobal: ok = GlobalItem(tag, raw, size); break;
        case kLocal: ok = LocalItem(tag, raw, size); break;
        default: ok = Fail("reserved item type"); break;
      }
      if (!ok) return false;
    }
    if (depth_ != 0) return Fail("collection not closed at the end of the descriptor");
    if (collections_.empty()) return Fail("no top-level collection");
    // Must run before the move, as it fills in the collections from the per-report offsets.
    Finish();
    out = std::move(collections_);
    return true;
  }

 private:
  bool Fail(const char* why) {
    if (error_) *error_ = why;
    return false;
  }

  bool GlobalItem(uint8_t tag, uint32_t raw, uint8_t size) {
    switch (tag) {
      case kUsagePage:
        if (raw > 0xFFFF) return Fail("usage page above 0xFFFF");
        global_.usagePage = static_cast<uint16_t>(raw);
        break;
      case kLogicalMin: global_.logicalMin = SignedData(raw, size); break;
      case kLogicalMax:
        global_.logicalMax = SignedData(raw, size);
        global_.logicalMaxRaw = raw;
        global_.logicalMaxSize = size;
        break;
      case kPhysicalMin: global_.physicalMin = SignedData(raw, size); break;
      case kPhysicalMax: global_.physicalMax = SignedData(raw, size); break;
      case kUnitExponent:
      case kUnit: break;
      case kReportSize:
        if (raw > 255) return Fail("report size above 255 bits");
        global_.reportSize = raw;
        break;
      case kReportId:
        // Id 0 is refused; one Report ID anywhere marks every collection as using ids when Finish
        // runs.
        if (raw == 0 || raw > 255) return Fail("report id outside 1..255");
        global_.reportId = static_cast<uint8_t>(raw);
        usesReportIds_ = true;
        break;
      case kReportCount:
        if (raw > kHidMaxReportCount) return Fail("report count too large");
        global_.reportCount = raw;
        break;
      case kPush:
        // Push saves a copy of the whole global state; at most kHidMaxGlobalStack copies may be
        // held.
        if (stack_.size() >= size_t(kHidMaxGlobalStack)) return Fail("global item stack overflow");
        stack_.push_back(global_);
        break;
      case kPop:
        if (stack_.empty()) return Fail("pop without push");
        global_ = stack_.back();
        stack_.pop_back();
        break;
      default: return Fail("unknown global item");
    }
    return true;
  }

  bool LocalItem(uint8_t tag, uint32_t raw, uint8_t size) {
    // A 4-byte usage carries its own usage page in the high half (6.2.2.8).
    uint32_t extended = size == 4 ? raw : (raw & 0xFFFF);
    switch (tag) {
      case kUsage:
        if (local_.usages.size() >= kHidMaxUsagesPerItem) return Fail("too many usages for one item");
        local_.usages.push_back(extended);
        break;
      case kUsageMin: local_.hasMin = true; local_.usageMin = extended; break;
      case kUsageMax: local_.hasMax = true; local_.usageMax = extended; break;
      case kDelimiter: break;
      default: break;  // designators and strings do not affect report layout
    }
    return true;
  }

  bool MainItem(uint8_t tag, uint32_t raw) {
    bool ok = true;
    switch (tag) {
      case kCollection: ok = BeginCollection(); break;
      case kEndCollection:
        if (depth_ == 0) ok = Fail("end collection without collection");
        else --depth_;
        break;
      case kInput: ok = DataItem(HidReportType::Input, raw); break;
      case kOutput: ok = DataItem(HidReportType::Output, raw); break;
      case kFeature: ok = DataItem(HidReportType::Feature, raw); break;
      default: ok = Fail("unknown main item");
    }
    // Cleared after every main item, Collection and End Collection included, and after a failed
    // one too.
    local_.Clear();
    return ok;
  }

  bool BeginCollection() {
    if (depth_ >= kHidMaxCollectionDepth) return Fail("collections nested too deeply");
    if (depth_ == 0) {
      HidCollectionInfo c;
      // The collection's usage is its first Usage, else its Usage Minimum, else 0. Only depth-0
      // collections are recorded; nested ones only change the depth.
      uint32_t usage = local_.usages.empty() ? (local_.hasMin ? local_.usageMin : 0) : local_.usages.front();
      c.usagePage = (usage >> 16) ? static_cast<uint16_t>(usage >> 16) : global_.usagePage;
      c.usage = static_cast<uint16_t>(usage & 0xFFFF);
      collections_.push_back(std::move(c));
    }
    ++depth_;
    return true;
  }

  uint16_t PageOf(uint32_t extended) const {
    return (extended >> 16) ? static_cast<uint16_t>(extended >> 16) : global_.usagePage;
  }

  bool DataItem(HidReportType type, uint32_t flags) {
    if (depth_ == 0) return Fail("main item outside any collection");
    HidCollectionInfo& c = collections_.back();
    const uint32_t size = global_.reportSize;
    const uint32_t count = global_.reportCount;
    const uint64_t bits = uint64_t(size) * count;
    // Offsets are kept apart per report type and id. With 3 bits already used, Report Size 8 and
    // Count 2 start at bit 3 and leave the offset at 19.
    uint32_t& offset = bitOffsets_[int(type)][global_.reportId];
    if (uint64_t(offset) + bits > uint64_t(kHidMaxReportBytes) * 8) return Fail("report longer than 4096 bytes");
    const uint32_t start = offset;
    offset += static_cast<uint32_t>(bits);
    // The id is recorded even for padding, so a report holding only constant fields still gets a
    // length.
    AddReportId(type);

    const bool constant = flags & 0x01;
    const bool variable = flags & 0x02;
    // Bit 0 of the item data marks a constant and bit 1 a variable; constant or zero-width items
    // advance the offset but add no entry.
    if (constant || bits == 0) return true;  // padding: takes room, carries no data
    if (size > kHidMaxReportSize) return Fail("data field wider than 32 bits");
    if (c.buttons[0].size() + c.buttons[1].size() + c.buttons[2].size() + c.values[0].size() +
            c.values[1].size() + c.values[2].size() >= kHidMaxCapsPerCollection)
      return Fail("too many data items in one collection");

    int32_t logicalMin = global_.logicalMin;
    int32_t logicalMax = global_.logicalMax;
    // Many descriptors write 255 as one byte (0xFF), which reads as -1: take the maximum
    // as unsigned when it would otherwise lie below the minimum.
    if (logicalMax < logicalMin && global_.logicalMaxSize < 4) logicalMax = static_cast<int32_t>(global_.logicalMaxRaw);

    bool isRange = local_.hasMin || local_.hasMax;
    // A Usage Minimum without a Usage Maximum, or the reverse, fails the descriptor.
    if (isRange && !(local_.hasMin && local_.hasMax)) return Fail("usage minimum without maximum");
    // The page comes from the first usage or the minimum only; later usages keep just their low
    // halves.
    uint32_t firstUsage = isRange ? local_.usageMin : (local_.usages.empty() ? 0 : local_.usages.front());
    uint16_t page = PageOf(firstUsage);
    uint16_t usageMin = 0, usageMax = 0;
    std::vector<uint16_t> list;
    if (isRange) {
      usageMin = static_cast<uint16_t>(local_.usageMin & 0xFFFF);
      usageMax = static_cast<uint16_t>(local_.usageMax & 0xFFFF);
      if (usageMin > usageMax) return Fail("usage minimum above usage maximum");
    } else if (!local_.usages.empty()) {
      for (uint32_t u : local_.usages) list.push_back(static_cast<uint16_t>(u & 0xFFFF));
      usageMin = *std::min_element(list.begin(), list.end());
      usageMax = *std::max_element(list.begin(), list.end());
      // A single usage survives as usageMin equal to usageMax, with the list emptied so readers
      // treat it as one usage.
      if (list.size() == 1) list.clear();
    }

    // Arrays and one-bit variables become buttons; wider variables become values.
    if (!variable || size == 1) {
      HidButtonCaps b;
      b.usagePage = page;
      b.reportId = global_.reportId;
      b.isRange = isRange;
      b.isArray = !variable;
      b.usageMin = usageMin;
      b.usageMax = usageMax;
      b.bitOffset = start;
      b.bitSize = size;
      b.reportCount = count;
      b.logicalMin = logicalMin;
      b.logicalMax = logicalMax;
      b.usageList = std::move(list);
      c.buttons[int(type)].push_back(std::move(b));
    } else {
      HidValueCaps v;
      v.usagePage = page;
      v.reportId = global_.reportId;
      v.isRange = isRange;
      v.usageMin = usageMin;
      // A range names at most one usage per field.
      v.usageMax = isRange ? static_cast<uint16_t>(std::min<uint32_t>(usageMax, uint32_t(usageMin) + count - 1)) : usageMax;
      v.bitOffset = start;
      v.bitSize = size;
      v.reportCount = count;
      v.logicalMin = logicalMin;
      v.logicalMax = logicalMax;
      v.physicalMin = global_.physicalMin;
      v.physicalMax = global_.physicalMax;
      v.usageList = std::move(list);
      c.values[int(type)].push_back(std::move(v));
    }
    return true;
  }

  void AddReportId(HidReportType type) {
    // Keyed by the last top-level collection, so items inside nested collections count under their
    // top-level one.
    auto& ids = idsByCollection_[collections_.size() - 1][int(type)];
    if (std::find(ids.begin(), ids.end(), global_.reportId) == ids.end()) ids.push_back(global_.reportId);
  }

  void Finish() {
    for (size_t i = 0; i < collections_.size(); ++i) {
      HidCollectionInfo& c = collections_[i];
      c.usesReportIds = usesReportIds_;
      for (int t = 0; t < kHidReportTypeCount; ++t) {
        uint32_t longest = 0;
        bool any = false;
        for (uint8_t id : idsByCollection_[i][t]) {
          any = true;
          // The bit offset is rounded up to bytes: 19 bits give 3; the + 1 below adds the id byte,
          // giving 4 even when the collection uses no ids.
          longest = std::max(longest, (bitOffsets_[t][id] + 7) / 8);
          if (std::find(c.reportIds.begin(), c.reportIds.end(), id) == c.reportIds.end()) c.reportIds.push_back(id);
          if (t == int(HidReportType::Input)) c.inputReportIds.push_back(id);
        }
        // 0 when the collection has no report of this type.
        c.reportByteLength[t] = any ? static_cast<uint16_t>(longest + 1) : 0;
      }
      std::sort(c.reportIds.begin(), c.reportIds.end());
      std::sort(c.inputReportIds.begin(), c.inputReportIds.end());
    }
  }

  std::string* error_;
  GlobalState global_;
  std::vector<GlobalState> stack_;
  LocalState local_;
  int depth_ = 0;
  bool usesReportIds_ = false;
  std::vector<HidCollectionInfo> collections_;
  // Shared by all collections: two top-level collections with the same report id continue one
  // offset.
  std::map<uint8_t, uint32_t> bitOffsets_[kHidReportTypeCount];
  std::map<size_t, std::vector<uint8_t>[kHidReportTypeCount]> idsByCollection_;
};

// An explicit list repeats its last usage for fields past its end; a range gives 0 past usageMax;
// otherwise every field has the single usage.
uint16_t ButtonUsageOfField(const HidButtonCaps& b, uint32_t field) {
  if (!b.usageList.empty()) return b.usageList[std::min<size_t>(field, b.usageList.size() - 1)];
  if (b.isRange) {
    uint32_t u = uint32_t(b.usageMin) + field;
    return u > b.usageMax ? 0 : static_cast<uint16_t>(u);
  }
  return b.usageMin;
}

}  // namespace

// Adds the field counts of this page's button entries only; value entries are not counted.
uint32_t HidCollectionInfo::MaxUsageListLength(HidReportType type, uint16_t page) const {
  uint32_t total = 0;
  for (const HidButtonCaps& b : buttons[int(type)])
    if (b.usagePage == page) total += b.reportCount;
  return total;
}

bool ParseReportDescriptor(const uint8_t* data, size_t length, std::vector<HidCollectionInfo>& out,
                           std::string* error) {
  out.clear();
  // Null data with zero length reaches Run, which fails with "empty report descriptor".
  if (!data && length) {
    if (error) *error = "no descriptor data";
    return false;
  }
  Parser parser(error);
  return parser.Run(data, length, out);
}

std::vector<uint16_t> ReportUsagesOn(const HidCollectionInfo& c, HidReportType type, uint16_t page,
                                     const uint8_t* report, size_t length) {
  std::vector<uint16_t> on;
  if (!report || length < 1) return on;
  const uint8_t id = report[0];
  const uint8_t* body = report + 1;
  const size_t bodyLength = length - 1;
  // Byte 0 is compared with each entry's id; entries of a collection without ids carry id 0, so
  // such a report must start with 0.
  for (const HidButtonCaps& b : c.buttons[int(type)]) {
    if (b.usagePage != page || b.reportId != id) continue;
    for (uint32_t i = 0; i < b.reportCount; ++i) {
      bool ok = false;
      uint32_t raw = ExtractBits(body, bodyLength, b.bitOffset + i * b.bitSize, b.bitSize, ok);
      // A field past the report's end stops this entry; later entries are still read.
      if (!ok) break;
      if (b.isArray) {
        int64_t v = FieldAsLogical(raw, b.bitSize, b.logicalMin);
        // With logical range 1..101, a field of 0 selects nothing; a field of 5 gives index 4, so
        // usageMin + 4.
        if (v < b.logicalMin || v > b.logicalMax) continue;  // the null value: nothing selected
        uint64_t index = uint64_t(v - b.logicalMin);
        uint16_t usage = 0;
        if (!b.usageList.empty()) {
          if (index >= b.usageList.size()) continue;
          usage = b.usageList[index];
        } else {
          uint64_t u = uint64_t(b.usageMin) + index;
          if (u > b.usageMax) continue;
          usage = static_cast<uint16_t>(u);
        }
        if (usage != 0) on.push_back(usage);  // usage 0 is "undefined" on every page
      } else if (raw & 1u) {
        uint16_t usage = ButtonUsageOfField(b, i);
        if (usage != 0) on.push_back(usage);
      }
    }
  }
  return on;
}

bool ReportUsageValue(const HidCollectionInfo& c, HidReportType type, uint16_t page, uint16_t usage,
                      const uint8_t* report, size_t length, uint32_t& raw, const HidValueCaps** caps) {
  if (!report || length < 1) return false;
  const uint8_t id = report[0];
  for (const HidValueCaps& v : c.values[int(type)]) {
    if (v.usagePage != page || v.reportId != id) continue;
    uint32_t field = 0;
    bool match = false;
    if (!v.usageList.empty()) {
      // Only list positions below reportCount can match; the position is the field index.
      for (size_t i = 0; i < v.usageList.size() && i < v.reportCount; ++i)
        if (v.usageList[i] == usage) { field = static_cast<uint32_t>(i); match = true; break; }
    } else if (v.isRange) {
      // With usageMin 0x30, usage 0x31 is field 1, read at bitOffset + bitSize.
      if (usage >= v.usageMin && usage <= v.usageMax) { field = usage - v.usageMin; match = true; }
    } else if (usage == v.usageMin) {
      match = true;
    }
    if (!match) continue;
    bool ok = false;
    // The first matching entry decides: if its field lies past the report's end, false is returned
    // without trying others.
    raw = ExtractBits(report + 1, length - 1, v.bitOffset + field * v.bitSize, v.bitSize, ok);
    if (!ok) return false;
    if (caps) *caps = &v;
    return true;
  }
  return false;
}

bool ScaleUsageValue(const HidValueCaps& v, uint32_t raw, int32_t& scaled) {
  int64_t logical = FieldAsLogical(raw, v.bitSize, v.logicalMin);
  if (logical < v.logicalMin || logical > v.logicalMax) return false;
  if (v.physicalMin == 0 && v.physicalMax == 0) {
    scaled = static_cast<int32_t>(logical);
    return true;
  }
  // An empty or inverted logical or physical range refuses the value.
  if (v.logicalMax <= v.logicalMin || v.physicalMax <= v.physicalMin) return false;
  int64_t span = int64_t(v.logicalMax) - v.logicalMin;
  // Linear map, truncated toward zero: logical 128 in 0..255 onto physical 0..100 gives 12800 /
  // 255 = 50.
  scaled = static_cast<int32_t>(v.physicalMin + (logical - v.logicalMin) * (int64_t(v.physicalMax) - v.physicalMin) / span);
  return true;
}

}  // namespace kalven

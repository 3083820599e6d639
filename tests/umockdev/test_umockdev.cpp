// The kernel's path: hidraw nodes as sysfs and /dev show them, served by umockdev's testbed
// to this unmodified program through its preload library (run under umockdev-wrapper).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <umockdev.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "devices/device_scanner.h"
#include "devices/keyboard_device.h"
#include "kernel_layout.h"
#include "platform/hid_descriptor.h"
#include "sim/report_descriptors.h"
#include "tools/full_read.h"
#include "transport/hid_device.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kTestbeds = KALVEN_TESTBED_DIR;
const fs::path kSource = KALVEN_SOURCE_DIR;

// One umockdev testbed; the preload library sends /sys and /dev to it while it lives.
class Testbed {
 public:
  Testbed() : testbed_(umockdev_testbed_new()) {}
  ~Testbed() { g_object_unref(testbed_); }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  ::testing::AssertionResult Load(const fs::path& file) {
    GError* error = nullptr;
    if (umockdev_testbed_add_from_file(testbed_, file.c_str(), &error)) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << file << ": " << (error ? error->message : "unreadable");
    g_clear_error(&error);
    return failure;
  }
  ::testing::AssertionResult LoadScript(const std::string& devNode, const fs::path& script) {
    GError* error = nullptr;
    if (umockdev_testbed_load_script(testbed_, devNode.c_str(), script.c_str(), &error))
      return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << script << ": " << (error ? error->message : "refused");
    g_clear_error(&error);
    return failure;
  }
  // The kernel's announcement of a device ("add", "remove") to udev's listeners.
  void Uevent(const std::string& sysPath, const char* action) {
    umockdev_testbed_uevent(testbed_, sysPath.c_str(), action);
  }
  // The device's end of a node: what the test writes there the program reads, and back.
  int DeviceEnd(const std::string& devNode) { return umockdev_testbed_get_dev_fd(testbed_, devNode.c_str()); }

  // Gone as the kernel shows it: sysfs folders and node vanish and open descriptors hang up.
  // umockdev leaves the node and its pty behind, so the node is unlinked here and the pty's
  // device end swapped for /dev/null (the testbed still owns that descriptor number).
  void Unplug(const std::string& sysPath, const std::string& devName) {
    umockdev_testbed_remove_device(testbed_, sysPath.c_str());
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    ::unlink((fs::path(root) / "dev" / devName).c_str());
    g_free(root);
    const int end = DeviceEnd("/dev/" + devName);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (end >= 0 && null >= 0) ::dup2(null, end);
    if (null >= 0) ::close(null);
  }

 private:
  UMockdevTestbed* testbed_;
};

bool WriteAll(int fd, const Bytes& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// What the program wrote to the device, up to `length` bytes within the time.
Bytes ReadFromDevice(int fd, size_t length, int timeoutMs) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < length) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buffer[256];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, length - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

std::vector<sim::DeviceTableRow> DeviceTable() {
  std::vector<sim::DeviceTableRow> table;
  std::string error;
  EXPECT_TRUE(LoadDeviceTable(kSource / "DefaultData" / "DeviceTable.json", table, &error)) << error;
  return table;
}

// The testbed descriptions the build wrote, with their node names and expected contents.
const std::vector<umock::ProductTestbed>& Products() {
  static const std::vector<umock::ProductTestbed> products = [] {
    std::string error;
    auto p = umock::DescribeProducts(DeviceTable(), &error);
    EXPECT_FALSE(p.empty()) << error;
    return p;
  }();
  return products;
}

const umock::ProductTestbed& Product(sim::ProductKind kind, sim::LinkKind link) {
  for (const umock::ProductTestbed& p : Products())
    if (p.kind == kind && p.link == link) return p;
  throw std::runtime_error("no such product link");
}

int CollectionCount(const HidNodeInfo& info) {
  std::vector<HidCollectionInfo> collections;
  return ParseReportDescriptor(info.descriptor.data(), info.descriptor.size(), collections)
             ? static_cast<int>(collections.size())
             : 0;
}

std::string PathOf(const umock::KernelNode& node, int collection) {
  const int count = CollectionCount(node.info);
  return CHidDevice::MakeInterfacePath(node.info.vendorId, node.info.productId, node.info.interfaceNumber, collection,
                                       count, "/dev/" + node.devName);
}

class KernelPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::strstr(preload, "libumockdev-preload")) << "run this program under umockdev-wrapper";
    // The machine's own root, which the preload library redirects into the testbed.
    ::unsetenv("KALVEN_HID_ROOT");
  }
};

TEST_F(KernelPathTest, EveryInterfaceOfEveryProductIsFoundWithItsIdentityAndLayout) {
  ASSERT_FALSE(Products().empty());
  Testbed testbed;
  for (const umock::ProductTestbed& p : Products()) ASSERT_TRUE(testbed.Load(kTestbeds / (p.name + ".umockdev")));

  std::set<std::string> expected;
  for (const umock::ProductTestbed& p : Products())
    for (const umock::KernelNode& node : p.nodes)
      for (int c = 1; c <= CollectionCount(node.info); ++c) expected.insert(PathOf(node, c));
  CHidDevice hid;
  ASSERT_TRUE(hid.EnumerateInterfaces());
  std::set<std::string> found;
  while (auto path = hid.NextInterfacePath()) found.insert(*path);
  EXPECT_EQ(found, expected);

  // Every row of the device table finds its collection, with the identity the kernel's
  // sysfs gives: bcdDevice of the USB device, the number of the USB interface.
  for (const sim::DeviceTableRow& row : DeviceTable()) {
    SCOPED_TRACE(testing::Message() << std::hex << row.vendorId << ":" << row.productId << " col " << row.collection);
    const umock::KernelNode* node = nullptr;
    for (const umock::ProductTestbed& p : Products())
      for (const umock::KernelNode& n : p.nodes)
        if (n.info.vendorId == row.vendorId && n.info.productId == row.productId &&
            n.info.interfaceNumber == row.interfaceNumber)
          node = &n;
    ASSERT_NE(node, nullptr);
    CHidDevice device;
    ASSERT_TRUE(device.Open(PathOf(*node, row.collection == 0 ? 1 : row.collection), true, true, true, false));
    EXPECT_EQ(device.VendorId(), row.vendorId);
    EXPECT_EQ(device.ProductId(), row.productId);
    EXPECT_EQ(device.VersionNumber(), node->info.version);
    EXPECT_NE(device.VersionNumber(), 0);
    EXPECT_EQ(device.InterfaceNumber(), row.interfaceNumber);
    EXPECT_EQ(device.UsagePage(), row.usagePage);
    EXPECT_EQ(device.Usage(), row.usage);
    EXPECT_TRUE(CHidDevice::InterfacePresent(device.Path()));
  }
}

// The keyboard by cable: the boot interface and the command interface, the test playing the
// keyboard on the device end of each node.
class KeyboardNodeTest : public KernelPathTest {
 protected:
  void SetUp() override {
    KernelPathTest::SetUp();
    ASSERT_FALSE(Products().empty());
    const umock::ProductTestbed& p = Product(sim::ProductKind::Keyboard, sim::LinkKind::Cable);
    ASSERT_EQ(p.nodes.size(), 2u);
    ASSERT_TRUE(testbed_.Load(kTestbeds / (p.name + ".umockdev")));
    boot_ = p.nodes[0];
    command_ = p.nodes[1];
    commandEnd_ = testbed_.DeviceEnd("/dev/" + command_.devName);
    ASSERT_GE(commandEnd_, 0);
  }
  static Bytes VendorFrame(uint8_t code) {
    Bytes f(sim::kVendorReportSize, 0);
    f[0] = sim::kVendorReportId;
    f[3] = code;
    return f;
  }

  Testbed testbed_;
  umock::KernelNode boot_, command_;
  int commandEnd_ = -1;
};

TEST_F(KeyboardNodeTest, ReadsReturnOnlyReportsOfTheOpenedCollection) {
  CHidDevice consumer, vendor;
  ASSERT_TRUE(vendor.Open(PathOf(command_, 4), true, true, true, false));
  uint8_t buffer[64] = {};
  uint32_t got = 0;
  // A character device has one queue for this reader: the consumer report is read and
  // passed over, so the vendor reader sees nothing.
  ASSERT_TRUE(WriteAll(commandEnd_, {sim::kNoticeReportId, 0x01, 0x04}));
  EXPECT_FALSE(vendor.ReadReport(buffer, sizeof buffer, &got, 200));
  Bytes frame = VendorFrame(0x42);
  ASSERT_TRUE(WriteAll(commandEnd_, frame));
  ASSERT_TRUE(vendor.ReadReport(buffer, sizeof buffer, &got, 2000));
  EXPECT_EQ(Bytes(buffer, buffer + got), frame);
  vendor.Close();

  ASSERT_TRUE(consumer.Open(PathOf(command_, 3), true, true, true, false));
  ASSERT_TRUE(WriteAll(commandEnd_, VendorFrame(0x43)));
  EXPECT_FALSE(consumer.ReadReport(buffer, sizeof buffer, &got, 200));
  ASSERT_TRUE(WriteAll(commandEnd_, {sim::kNoticeReportId, 0x01, 0x04}));
  ASSERT_TRUE(consumer.ReadReport(buffer, sizeof buffer, &got, 2000));
  EXPECT_EQ(got, 3u);
  ASSERT_TRUE(consumer.UnpackInputReport(buffer, got));
  ASSERT_FALSE(consumer.InputDataItems().empty());
  const HidDataItem& item = consumer.InputDataItems()[0];
  EXPECT_TRUE(item.isButton);
  ASSERT_GE(item.usages.size(), 1u);
  EXPECT_EQ(item.usages[0], 0x401);
}

TEST_F(KeyboardNodeTest, UnnumberedReportsGetAZeroIdInFront) {
  // The kernel hands the boot keyboard's reports over without an id byte; a virtual root's
  // socket always carries one.
  CHidDevice keyboard;
  ASSERT_TRUE(keyboard.Open(PathOf(boot_, 1), true, false, true, false));
  const int bootEnd = testbed_.DeviceEnd("/dev/" + boot_.devName);
  ASSERT_GE(bootEnd, 0);
  const Bytes report = {0x02, 0x00, 0x04, 0, 0, 0, 0, 0};  // left shift and A
  ASSERT_TRUE(WriteAll(bootEnd, report));
  uint8_t buffer[16] = {};
  uint32_t got = 0;
  ASSERT_TRUE(keyboard.ReadReport(buffer, sizeof buffer, &got, 2000));
  Bytes expected = {0x00};
  expected.insert(expected.end(), report.begin(), report.end());
  EXPECT_EQ(Bytes(buffer, buffer + got), expected);
}

TEST_F(KeyboardNodeTest, TimeOutThenAWorkingTransfer) {
  CHidDevice hid;
  ASSERT_TRUE(hid.Open(PathOf(command_, 4), true, true, true, false));
  uint8_t buffer[64] = {};
  uint32_t got = 7;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hid.ReadReport(buffer, sizeof buffer, &got, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(got, 0u);

  Bytes frame = VendorFrame(9);
  frame[10] = '^';  // bytes a terminal would act on pass through untouched
  frame[11] = '\n';
  frame[12] = 0x03;
  frame[13] = 0x13;
  uint32_t written = 0;
  ASSERT_TRUE(hid.WriteReport(frame.data(), 64, &written, 1000));
  EXPECT_EQ(written, 64u);
  EXPECT_EQ(ReadFromDevice(commandEnd_, 64, 2000), frame);

  Bytes reply = VendorFrame(9);
  reply[8] = 0xAB;
  ASSERT_TRUE(WriteAll(commandEnd_, reply));
  ASSERT_TRUE(hid.ReadReport(buffer, sizeof buffer, &got, 1000));
  EXPECT_EQ(Bytes(buffer, buffer + got), reply);
}

TEST_F(KeyboardNodeTest, CloseFromAnotherThreadEndsAnEndlessRead) {
  CHidDevice hid;
  ASSERT_TRUE(hid.Open(PathOf(command_, 4), true, true, true, false));
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[64];
    return hid.ReadReport(buffer, sizeof buffer, nullptr, CHidDevice::kInfinite);
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  hid.Close();
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_FALSE(hid.IsOpen());
}

TEST_F(KeyboardNodeTest, DeviceRemovedDuringAReadFailsPromptly) {
  CHidDevice hid;
  const std::string path = PathOf(command_, 4);
  ASSERT_TRUE(hid.Open(path, true, true, true, false));
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[64];
    return hid.ReadReport(buffer, sizeof buffer, nullptr, CHidDevice::kInfinite);
  });
  EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
  testbed_.Unplug(command_.sysPath, command_.devName);
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_FALSE(CHidDevice::InterfacePresent(path));
  // The kernel answers ENODEV, a hung-up terminal EIO, a closed socket EPIPE: each is a
  // failed write, and none raises a signal.
  const Bytes frame = VendorFrame(1);
  EXPECT_FALSE(hid.WriteReport(frame.data(), 64, nullptr, 100));
  EXPECT_FALSE(hid.Reopen());
  EXPECT_FALSE(hid.IsOpen());

  CHidDevice scan;
  ASSERT_TRUE(scan.EnumerateInterfaces());
  while (auto p = scan.NextInterfacePath()) EXPECT_EQ(p->find(command_.devName), std::string::npos) << *p;
}

TEST_F(KeyboardNodeTest, WritesTimeOutWhileTheDeviceTakesNothingAndNoReportIsCut) {
  CHidDevice hid;
  ASSERT_TRUE(hid.Open(PathOf(command_, 4), true, true, true, false));
  const Bytes frame = VendorFrame(5);
  size_t total = 0;
  bool timedOut = false;
  // The node's queue is a few KiB: it fills long before this many reports.
  for (int i = 0; i < 10000 && !timedOut; ++i) {
    uint32_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    timedOut = !hid.WriteReport(frame.data(), 64, &written, 20);
    if (timedOut) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    total += written;
  }
  ASSERT_TRUE(timedOut);
  const Bytes received = ReadFromDevice(commandEnd_, total + 64, 500);
  EXPECT_EQ(received.size(), total);
  EXPECT_EQ(total % 64, 0u);
  for (size_t at = 0; at + 64 <= received.size(); at += 64)
    ASSERT_TRUE(std::equal(frame.begin(), frame.end(), received.begin() + static_cast<std::ptrdiff_t>(at))) << at;
  // Once the device has read its queue, writing works again.
  uint32_t written = 0;
  EXPECT_TRUE(hid.WriteReport(frame.data(), 64, &written, 1000));
  EXPECT_EQ(written, 64u);
}

// A recorded session: the testbed of the product and a script of what the program wrote and
// the device answered, replayed by umockdev byte for byte (a write that differs from the
// recording stops the program with umockdev's "data mismatch" message).
struct Session {
  fs::path testbed;
  fs::path script;
  std::string devNode;  // from the script's "d 0 /dev/hidrawN" line
};

std::string ScriptDevice(const fs::path& script) {
  std::ifstream in(script);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("d 0 /dev/", 0) == 0) return line.substr(4);
  return {};
}

// The generated sessions and any recorded one kept under tests/umockdev/sessions/
// (NAME.umockdev beside NAME.script).
std::vector<Session> Sessions() {
  std::vector<Session> sessions;
  for (const char* link : {"cable", "receiver"}) {
    const fs::path script = kTestbeds / (std::string("keyboard-") + link + "-full-read.script");
    sessions.push_back({kTestbeds / (std::string("keyboard-") + link + ".umockdev"), script, ScriptDevice(script)});
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kSource / "tests" / "umockdev" / "sessions", ec)) {
    if (entry.path().extension() != ".script") continue;
    fs::path testbed = entry.path();
    testbed.replace_extension(".umockdev");
    sessions.push_back({testbed, entry.path(), ScriptDevice(entry.path())});
  }
  return sessions;
}

// The command interface on the session's node, and whether it is a receiver.
bool FindCommandInterface(const std::string& devNode, std::string& path, bool& receiver) {
  CHidDevice scan;
  if (!scan.EnumerateInterfaces()) return false;
  const std::vector<sim::DeviceTableRow> table = DeviceTable();
  while (auto p = scan.NextInterfacePath()) {
    if (p->size() < devNode.size() || p->compare(p->size() - devNode.size(), devNode.size(), devNode) != 0) continue;
    CHidDevice probe;
    if (!probe.Open(*p, false, false, true, false)) continue;
    if (probe.UsagePage() != sim::kVendorUsagePage || probe.Usage() != sim::kVendorUsage) continue;
    path = *p;
    receiver = false;
    for (const sim::DeviceTableRow& row : table)
      if (row.vendorId == probe.VendorId() && row.productId == probe.ProductId()) receiver = IsReceiverKind(row.kind);
    return true;
  }
  return false;
}

void OpenChannel(CCommandChannel& channel, const std::string& path, bool receiver) {
  CHidDevice& hid = receiver ? channel.ReceiverInterface() : channel.WiredInterface();
  ASSERT_TRUE(hid.Open(path, true, true, true, false));
  channel.SetLinkType(receiver ? kLinkReceiver : kLinkWired);
  channel.SetOpen(true);
}

TEST_F(KernelPathTest, RecordedSessionsReplayThroughTheFullRead) {
  sim::DeviceFirmware fw(sim::ProductKind::Keyboard);
  for (const Session& s : Sessions()) {
    SCOPED_TRACE(s.script.string());
    ASSERT_FALSE(s.devNode.empty()) << "no \"d 0 /dev/...\" line";
    Testbed testbed;
    ASSERT_TRUE(testbed.Load(s.testbed));
    ASSERT_TRUE(testbed.LoadScript(s.devNode, s.script));
    std::string path;
    bool receiver = false;
    ASSERT_TRUE(FindCommandInterface(s.devNode, path, receiver));
    CCommandChannel channel;
    ASSERT_NO_FATAL_FAILURE(OpenChannel(channel, path, receiver));
    const tools::KeyboardMemories m = tools::ReadKeyboardMemories(channel);
    ASSERT_EQ(m.result, kCmdSuccess);
    if (s.script.parent_path() != kTestbeds) continue;
    // The generated sessions hold the emulator's factory memories.
    EXPECT_EQ(Bytes(m.info.begin(), m.info.end()), Bytes(fw.InfoBlock().begin(), fw.InfoBlock().end()));
    const size_t keys = fw.InfoBlock()[5];
    EXPECT_EQ(keys, static_cast<size_t>(sim::kKeyboardKeyCount));
    EXPECT_EQ(m.keyTable, Bytes(fw.KeyTable().begin(), fw.KeyTable().begin() + 3 * keys));
    EXPECT_EQ(m.ledTable, Bytes(fw.LedTable().begin(), fw.LedTable().begin() + keys));
    EXPECT_EQ(m.profile, fw.ConfigMemory()[0]);
    const size_t at = tools::kProfileRecordLength * m.profile;
    EXPECT_EQ(m.record, Bytes(fw.ConfigMemory().begin() + at, fw.ConfigMemory().begin() + at + 30));
    EXPECT_EQ(m.masks, Bytes(fw.KeyMasks().begin(), fw.KeyMasks().end()));
  }
}

TEST_F(KernelPathTest, TheKeyboardsOwnReadWritesTheRecordedSessionByteForByte) {
  const fs::path home = fs::temp_directory_path() / ("kalven-umockdev-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("KALVEN_APP_DIR", kSource.c_str(), 1);
  {
    const fs::path script = kTestbeds / "keyboard-cable-full-read.script";
    Testbed testbed;
    ASSERT_TRUE(testbed.Load(kTestbeds / "keyboard-cable.umockdev"));
    ASSERT_TRUE(testbed.LoadScript(ScriptDevice(script), script));
    std::string path;
    bool receiver = true;
    ASSERT_TRUE(FindCommandInterface(ScriptDevice(script), path, receiver));
    EXPECT_FALSE(receiver);
    CKestrovaKeyboardModel keyboard;
    ASSERT_NO_FATAL_FAILURE(OpenChannel(keyboard.Channel(), path, false));
    ASSERT_EQ(keyboard.SyncFromDevice(), kCmdSuccess);
    sim::DeviceFirmware fw(sim::ProductKind::Keyboard);
    EXPECT_EQ(keyboard.InfoBlock(), fw.InfoBlock());
    EXPECT_TRUE(std::equal(fw.KeyTable().begin(), fw.KeyTable().begin() + 3 * sim::kKeyboardKeyCount,
                           keyboard.KeyTable().begin()));
    EXPECT_TRUE(std::equal(fw.LedTable().begin(), fw.LedTable().begin() + sim::kKeyboardKeyCount,
                           keyboard.LedTable().begin()));
    EXPECT_EQ(keyboard.CurrentProfileNumber(), fw.ConfigMemory()[0]);
    const size_t at = kKeyboardProfileRecordSize * keyboard.CurrentProfileNumber();
    EXPECT_TRUE(std::equal(keyboard.CurrentProfileRecord().begin(), keyboard.CurrentProfileRecord().end(),
                           fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(at)));
    keyboard.StopThreads();
  }
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("KALVEN_APP_DIR");
  fs::remove_all(home);
}

// Hot-plug on the kernel's root: the scan thread wakes for udev's events, so a product is
// bound and freed long before the slow safety pass could have found it.
TEST_F(KernelPathTest, HotPlugEventsBindAndFreeTheProductInTheirOwnPass) {
  struct Seen : IDeviceScanListener {
    std::atomic<int> arrived{0}, removed{0};
    void OnInterfaceArrived(size_t) override { ++arrived; }
    void OnInterfaceRemoved(size_t) override { ++removed; }
    void OnFirstScanCompleted() override {}
  } seen;
  const std::vector<sim::DeviceTableRow> table = DeviceTable();
  CDeviceSlotList slots;
  slots.Assign(table);
  size_t commandRow = table.size();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].kind == kKindKeyboardCable && table[i].role == kRoleCommand) commandRow = i;
  ASSERT_LT(commandRow, table.size());

  Testbed testbed;
  CDeviceScanner scanner(slots, seen);
  CEvent exit;
  std::thread worker([&] { scanner.Run(exit); });
  auto waitFor = [](auto done) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    return done();
  };
  EXPECT_TRUE(waitFor([&] { return scanner.PassesCompleted() >= 1; }));

  const umock::ProductTestbed& p = Product(sim::ProductKind::Keyboard, sim::LinkKind::Cable);
  EXPECT_TRUE(testbed.Load(kTestbeds / (p.name + ".umockdev")));
  const auto plugged = std::chrono::steady_clock::now();
  for (const umock::KernelNode& node : p.nodes) testbed.Uevent(node.sysPath, "add");
  EXPECT_TRUE(waitFor([&] { return slots.At(commandRow).connected != 0; }));
  const auto arrival = std::chrono::steady_clock::now() - plugged;

  const umock::KernelNode& command = p.nodes.back();
  testbed.Uevent(command.sysPath, "remove");
  const auto unplugged = std::chrono::steady_clock::now();
  testbed.Unplug(command.sysPath, command.devName);
  EXPECT_TRUE(waitFor([&] { return slots.At(commandRow).connected == 0; }));
  const auto removal = std::chrono::steady_clock::now() - unplugged;

  exit.Set();
  worker.join();
  EXPECT_LT(arrival, std::chrono::milliseconds(CDeviceScanner::kSafetyPassMs / 2));
  EXPECT_LT(removal, std::chrono::milliseconds(CDeviceScanner::kSafetyPassMs / 2));
  RecordProperty("arrival_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(arrival).count()));
  RecordProperty("removal_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(removal).count()));
  EXPECT_GE(seen.arrived.load(), 1);
  EXPECT_GE(seen.removed.load(), 1);
}

}  // namespace
}  // namespace kalven

/*
 * Builds umockdev-style text descriptions of the simulated products, plus the escaping and script
 * format for recorded frames. DescribeProducts plugs each product kind over each link it has into
 * a scratch virtual root and reads the hidraw nodes that appear. It sorts them by interface
 * number, unplugs, and renders them with DescribeLink. The counters for hidraw numbers, USB ports
 * and HID sequence numbers run across all products, so every node, port and HID name in the result
 * is distinct. SessionScript turns recorded write and reply frames into script lines through
 * EncodeScriptData.
 */
#include "kernel_layout.h"

#include <algorithm>
#include <cstdio>

#include "sim/virtual_hid_root.h"

namespace kalven::umock {

namespace {

// hidraw's major number is given out at boot; any free one will do for a testbed.
constexpr int kHidrawMajor = 241;
// Every described USB device hangs below this host controller path as 1-<port>.
constexpr const char* kHostController = "/devices/pci0000:00/0000:00:14.0/usb1";

// Each byte becomes two uppercase hex digits; the three-char buffer holds the two digits plus the
// terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    text += b;
  }
  return text;
}

// Output longer than 511 characters is cut off at the buffer size.
std::string Printf(const char* format, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Boot interfaces announce themselves by subclass 1 and protocol 1 (keyboard) or 2 (mouse).
std::pair<int, int> BootClass(sim::ProductKind kind, uint16_t interfaceNumber) {
  // Only interface 0 carries a boot subclass and protocol; every other interface reports 0/0.
  if (interfaceNumber != 0) return {0, 0};
  if (kind == sim::ProductKind::Keyboard) return {1, 1};
  if (kind == sim::ProductKind::Mouse) return {1, 2};
  return {0, 0};
}

std::string ProductName(const std::string& hidName) {
  const std::string suffix = " (virtual)";
  // A name that is exactly the suffix is kept whole, since it must be longer than the suffix to be
  // stripped.
  if (hidName.size() > suffix.size() && hidName.compare(hidName.size() - suffix.size(), suffix.size(), suffix) == 0)
    return hidName.substr(0, hidName.size() - suffix.size());
  return hidName;
}

// The description umockdev-record would write for one product link: the recorded hidraw
// devices first, then their parents up to the USB device.
std::string DescribeLink(sim::ProductKind kind, int port, std::vector<KernelNode>& nodes, int& hidraw, int& hidSequence) {
  // The USB device attributes come from the first node, so nodes must not be empty;
  // DescribeProducts refuses empty lists before calling.
  const HidNodeInfo& first = nodes.front().info;
  const std::string usbDevice = Printf("%s/1-%d", kHostController, port);
  const std::string product = Printf("%x/%x/%x", first.vendorId, first.productId, first.version);
  const std::string name = ProductName(first.name);
  std::string text;
  for (KernelNode& node : nodes) {
    const HidNodeInfo& n = node.info;
    const auto [subclass, protocol] = BootClass(kind, n.interfaceNumber);
    const std::string usbInterface = Printf("%s/1-%d:1.%u", usbDevice.c_str(), port, n.interfaceNumber);
    // The shared sequence number gives each HID device a unique name across all links, for example
    // .0001 then .0002.
    const std::string hidName = Printf("0003:%04X:%04X.%04X", n.vendorId, n.productId, hidSequence++);
    const std::string hidDevice = usbInterface + "/" + hidName;
    node.devName = "hidraw" + std::to_string(hidraw++);
    node.sysPath = "/sys" + hidDevice + "/hidraw/" + node.devName;
    // The minor number equals this node's hidraw number, taken before the counter moved on.
    const int minor = hidraw - 1;

    text += "P: " + hidDevice + "/hidraw/" + node.devName + "\n";
    text += "N: " + node.devName + "\n";
    text += "E: DEVNAME=/dev/" + node.devName + "\n";
    text += Printf("E: MAJOR=%d\nE: MINOR=%d\n", kHidrawMajor, minor);
    text += "E: SUBSYSTEM=hidraw\n";
    text += Printf("A: dev=%d:%d\n", kHidrawMajor, minor);
    // The link climbs three levels from the hidraw node to its HID device.
    text += "L: device=../../../" + hidName + "\n\n";

    text += "P: " + hidDevice + "\n";
    text += "E: DRIVER=hid-generic\n";
    text += Printf("E: HID_ID=0003:%08X:%08X\n", n.vendorId, n.productId);
    text += "E: HID_NAME=" + name + "\n";
    text += Printf("E: HID_PHYS=usb-0000:00:14.0-%d/input%u\n", port, n.interfaceNumber);
    text += "E: HID_UNIQ=\n";
    text += Printf("E: MODALIAS=hid:b0003g0001v%08Xp%08X\n", n.vendorId, n.productId);
    text += "E: SUBSYSTEM=hid\n";
    text += "H: report_descriptor=" + Hex(n.descriptor) + "\n\n";

    text += "P: " + usbInterface + "\n";
    text += "E: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n";
    text += Printf("E: INTERFACE=3/%d/%d\n", subclass, protocol);
    text += Printf("E: MODALIAS=usb:v%04Xp%04Xd%04Xdc00dsc00dp00ic03isc%02Xip%02Xin%02X\n", n.vendorId, n.productId,
                   n.version, subclass, protocol, n.interfaceNumber);
    text += "E: PRODUCT=" + product + "\n";
    text += "E: SUBSYSTEM=usb\nE: TYPE=0/0/0\n";
    text += "A: bAlternateSetting= 0\nA: bInterfaceClass=03\n";
    text += Printf("A: bInterfaceNumber=%02x\nA: bInterfaceProtocol=%02x\nA: bInterfaceSubClass=%02x\n",
                   n.interfaceNumber, protocol, subclass);
    text += "A: bNumEndpoints=02\n\n";
  }
  text += "P: " + usbDevice + "\n";
  // The device number is the port plus one, for example port 1 gives DEVNUM=002.
  text += Printf("E: BUSNUM=001\nE: DEVNUM=%03d\n", port + 1);
  text += "E: DEVTYPE=usb_device\nE: DRIVER=usb\n";
  text += "E: PRODUCT=" + product + "\n";
  text += "E: SUBSYSTEM=usb\nE: TYPE=0/0/0\n";
  // The %2zu format pads a single-digit interface count with a leading space.
  text += Printf("A: bDeviceClass=00\nA: bNumConfigurations=1\nA: bNumInterfaces=%2zu\n", nodes.size());
  text += Printf("A: bcdDevice=%04x\nA: busnum=1\nA: devnum=%d\n", first.version, port + 1);
  text += Printf("A: idProduct=%04x\nA: idVendor=%04x\n", first.productId, first.vendorId);
  text += "A: manufacturer=KALVEN\nA: product=" + name + "\nA: speed=12\n\n";
  return text;
}

}  // namespace

// Any failure returns an empty list and, when error is given, a reason; no partial set of testbeds
// is returned.
std::vector<ProductTestbed> DescribeProducts(const std::vector<sim::DeviceTableRow>& table, std::string* error) {
  sim::VirtualHidRoot root;
  if (!root.Valid()) {
    if (error) *error = "cannot make a virtual HID root";
    return {};
  }
  std::vector<ProductTestbed> testbeds;
  int hidraw = 0, port = 1, hidSequence = 1;
  for (sim::ProductKind kind : {sim::ProductKind::Keyboard, sim::ProductKind::Mouse, sim::ProductKind::MousePad,
                                sim::ProductKind::Headset}) {
    std::unique_ptr<sim::VirtualDevice> device = sim::VirtualDevice::Create(root, kind, table, error);
    if (!device) return {};
    for (sim::LinkKind link : {sim::LinkKind::Cable, sim::LinkKind::Receiver}) {
      // The receiver link is described only for products that have one.
      if (link == sim::LinkKind::Receiver && !device->HasReceiver()) continue;
      if (!device->Plug(link)) {
        if (error) *error = std::string("cannot plug the ") + sim::ProductName(kind);
        return {};
      }
      ProductTestbed testbed;
      testbed.kind = kind;
      testbed.link = link;
      testbed.name = std::string(sim::ProductName(kind)) + "-" + sim::LinkName(link);
      // Only one link is plugged at a time, so the nodes listed here all belong to it; a node
      // whose data cannot be read is skipped.
      for (const std::string& node : ListHidNodes(root.Path())) {
        KernelNode k;
        if (ReadHidNode(root.Path(), node, k.info)) testbed.nodes.push_back(std::move(k));
      }
      std::sort(testbed.nodes.begin(), testbed.nodes.end(),
                [](const KernelNode& a, const KernelNode& b) { return a.info.interfaceNumber < b.info.interfaceNumber; });
      // Unplugging before the next link keeps that link's node list free of these nodes.
      device->Unplug(link);
      if (testbed.nodes.empty()) {
        if (error) *error = "no node appeared for " + testbed.name;
        return {};
      }
      // Each link gets the next port number.
      testbed.text = DescribeLink(kind, port++, testbed.nodes, hidraw, hidSequence);
      testbeds.push_back(std::move(testbed));
    }
  }
  return testbeds;
}

// Bytes below 32 become '^' followed by the byte plus 64, so 0x01 gives "^A"; '^' itself becomes
// "^`". Every other byte, including those of 128 and above, is copied as is.
std::string EncodeScriptData(const uint8_t* data, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = data[i];
    if (c < 32 || c == '^') {
      text += '^';
      text += c == '^' ? '`' : static_cast<char>(c + 64);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string SessionScript(const std::vector<sim::FrameRecord>& frames, const std::string& comment) {
  std::string text = "# " + comment + "\n";
  for (const sim::FrameRecord& f : frames) {
    // Each frame becomes a write line on index 0, followed by a read line only when the frame has
    // a non-empty reply.
    text += "w 0 " + EncodeScriptData(f.report.data(), f.report.size()) + "\n";
    if (!f.reply.empty()) text += "r 0 " + EncodeScriptData(f.reply.data(), f.reply.size()) + "\n";
  }
  return text;
}

}  // namespace kalven::umock

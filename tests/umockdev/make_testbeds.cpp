// Writes the products' testbeds (one umockdev description per product link) and the
// keyboard's full-read sessions, cable and receiver, as umockdev scripts whose replies come
// from the keyboard's firmware emulator.
//   umockdev-testbeds OUTPUT-FOLDER [DEVICE-TABLE]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kernel_layout.h"
#include "sim/virtual_hid_root.h"
#include "tools/full_read.h"

using namespace kalven;
namespace fs = std::filesystem;

namespace {

// Truncates any earlier file; the stream's state after writing reports whether both the open and
// the write succeeded.
bool WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The frames of one full read of the keyboard on `link`, as the emulator answered them.
bool RecordFullRead(const std::vector<sim::DeviceTableRow>& table, sim::LinkKind link,
                    std::vector<sim::FrameRecord>& frames) {
  sim::VirtualHidRoot root;
  if (!root.Valid()) return false;
  ::setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
  std::unique_ptr<sim::VirtualDevice> keyboard = sim::VirtualDevice::Create(root, sim::ProductKind::Keyboard, table);
  if (!keyboard || !keyboard->Plug(link)) return false;
  const sim::LinkIdentity& id = keyboard->Identity(link);
  // The prefix names the command interface as collection 4 of 4 with no node, so a scanned path
  // matches when it begins with that prefix; the last match wins, and an empty path means none
  // matched.
  const std::string prefix =
      CHidDevice::MakeInterfacePath(id.vendorId, id.productId, id.commandInterface, 4, 4, "");
  std::string path;
  CHidDevice scan;
  scan.EnumerateInterfaces();
  while (auto p = scan.NextInterfacePath())
    if (p->rfind(prefix, 0) == 0) path = *p;
  CCommandChannel channel;
  const bool receiver = link == sim::LinkKind::Receiver;
  // The channel keeps separate wired and receiver interfaces: only the one for this link is
  // opened, and the link type is set before the channel is marked open and the full read runs.
  CHidDevice& hid = receiver ? channel.ReceiverInterface() : channel.WiredInterface();
  if (path.empty() || !hid.Open(path, true, true, true, false)) return false;
  channel.SetLinkType(receiver ? kLinkReceiver : kLinkWired);
  channel.SetOpen(true);
  if (tools::ReadKeyboardMemories(channel).result != kCmdSuccess) return false;
  hid.Close();
  // The log is taken after the read and the close, and an empty log counts as a failed recording.
  frames = keyboard->FrameLog();
  ::unsetenv("KALVEN_HID_ROOT");
  return !frames.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER [DEVICE-TABLE]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // Without a second argument the default device table is used; a usage error exits with 2 and
  // every other failure with 1.
  const fs::path tablePath = argc > 2 ? fs::path(argv[2]) : sim::DefaultDeviceTablePath();
  std::vector<sim::DeviceTableRow> table;
  std::string error;
  if (!LoadDeviceTable(tablePath, table, &error)) {
    std::fprintf(stderr, "%s: %s\n", tablePath.c_str(), error.c_str());
    return 1;
  }
  const std::vector<umock::ProductTestbed> testbeds = umock::DescribeProducts(table, &error);
  if (testbeds.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  // Errors here are ignored; a folder that cannot be made shows up as the first failed write.
  fs::create_directories(out, ec);
  for (const umock::ProductTestbed& t : testbeds) {
    if (!WriteText(out / (t.name + ".umockdev"), t.text)) {
      std::fprintf(stderr, "cannot write %s\n", (out / (t.name + ".umockdev")).c_str());
      return 1;
    }
    // Only keyboard links get a session, each recorded on a freshly plugged emulator for that
    // link.
    if (t.kind != sim::ProductKind::Keyboard) continue;
    std::vector<sim::FrameRecord> frames;
    if (!RecordFullRead(table, t.link, frames)) {
      std::fprintf(stderr, "the full read of %s failed on its emulator\n", t.name.c_str());
      return 1;
    }
    // The command interface is the last node of the link.
    const std::string node = "/dev/" + t.nodes.back().devName;
    // The "d 0 /dev/hidrawN" line names the node the script replays on; the tests read the node
    // back from this line.
    const std::string script =
        "d 0 " + node + "\n" + umock::SessionScript(frames, "full read of " + t.name + ".umockdev, answered by its emulator");
    if (!WriteText(out / (t.name + "-full-read.script"), script)) return 1;
  }
  return 0;
}

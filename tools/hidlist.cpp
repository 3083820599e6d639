// Lists the HID interfaces of the HID root (KALVEN_HID_ROOT or the machine's own) and, on
// every vendor command interface, runs a short exchange: begin, device information, end.
// With --full-read PATH [--receiver] it runs the keyboard's full read on that one interface
// instead, which is what a recorded session for a bug report should hold.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/full_read.h"
#include "transport/command_channel.h"

using namespace kalven;

namespace {

#ifndef KALVEN_VERSION_TEXT
// Used when the build defines no version text.
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

constexpr const char* kUsage =
    "usage: kalven-hidlist [--full-read INTERFACE-PATH [--receiver]]\n"
    "Lists the HID interfaces (of KALVEN_HID_ROOT when set) and talks briefly to every KALVEN\n"
    "command interface; --full-read runs a keyboard's full read on one interface.\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n";

// This usage page and usage pair marks the vendor command interface that gets the exchange.
constexpr uint16_t kVendorUsagePage = 0xFF1C;
constexpr uint16_t kVendorUsage = 0x92;

void Exchange(const std::string& path) {
  CCommandChannel channel;
  if (!channel.WiredInterface().Open(path, true, true, true, false)) {
    std::printf("    cannot open the command interface\n");
    return;
  }
  // The interface was opened directly, so the channel's link type and open flag are set by hand
  // before any command.
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);
  uint8_t info[kDeviceInfoLength] = {};
  // All three steps run even after a failure, so each result code is printed.
  int begin = channel.BeginExchange();
  int read = channel.ReadDeviceInfo(info);
  int end = channel.EndExchange();
  std::printf("    exchange: begin %d, device information %d, end %d\n", begin, read, end);
  if (read == kCmdSuccess) {
    std::printf("    information:");
    for (size_t i = 0; i < kDeviceInfoLength; ++i) std::printf(" %02x", info[i]);
    // Byte 5 is printed as the key count and byte 6 in units of 128 bytes, e.g. 8 gives 1024
    // bytes.
    std::printf("\n    keys %u, macro memory %u bytes\n", info[5], info[6] * 128u);
  }
}

void PrintBytes(const char* label, const uint8_t* data, size_t length) {
  std::printf("%s (%zu bytes):", label, length);
  // A new line with three spaces of indent starts before every 32nd byte, the first included.
  for (size_t i = 0; i < length; ++i) std::printf("%s%02x", i % 32 == 0 ? "\n   " : " ", data[i]);
  std::printf("\n");
}

int FullRead(const std::string& path, bool receiver) {
  CCommandChannel channel;
  // --receiver selects the receiver interface and link type; otherwise the wired ones are used.
  CHidDevice& hid = receiver ? channel.ReceiverInterface() : channel.WiredInterface();
  if (!hid.Open(path, true, true, true, false)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  channel.SetLinkType(receiver ? kLinkReceiver : kLinkWired);
  channel.SetOpen(true);
  const tools::KeyboardMemories m = tools::ReadKeyboardMemories(channel);
  PrintBytes("information", m.info.data(), m.info.size());
  PrintBytes("key table", m.keyTable.data(), m.keyTable.size());
  PrintBytes("LED table", m.ledTable.data(), m.ledTable.size());
  std::printf("profile %u\n", m.profile);
  PrintBytes("profile record", m.record.data(), m.record.size());
  PrintBytes("custom masks", m.masks.data(), m.masks.size());
  std::printf("result %d\n", m.result);
  // Exit 1 when any step of the read failed; the bytes read until then are still printed.
  return m.result == kCmdSuccess ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("kalven-hidlist " KALVEN_VERSION_TEXT);
    return 0;
  }
  // Only two forms are accepted: --full-read PATH and --full-read PATH --receiver; four arguments
  // mean receiver.
  if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--full-read") == 0 &&
      (argc == 3 || std::strcmp(argv[3], "--receiver") == 0))
    return FullRead(argv[2], argc == 4);
  // Anything else, including --help with extra arguments, exits with 2 after the usage text.
  if (argc > 1) {
    std::fprintf(stderr, "kalven-hidlist: unexpected arguments (from \"%s\")\n%s", argv[1], kUsage);
    return 2;
  }
  CHidDevice hid;
  if (!hid.EnumerateInterfaces()) {
    std::fprintf(stderr, "cannot list the HID interfaces\n");
    return 1;
  }
  size_t count = 0;
  // Loops until NextInterfacePath returns no path.
  while (auto path = hid.NextInterfacePath()) {
    ++count;
    CHidDevice probe;
    // Interfaces that cannot be opened are still counted.
    if (!probe.Open(*path, true, true, true, false)) {
      std::printf("%s\n    (cannot open: no access or unreadable layout)\n", path->c_str());
      continue;
    }
    std::printf("%s\n    vendor %04x product %04x version %04x, usage %04x:%04x, reports in %u out %u feature %u\n",
                path->c_str(), probe.VendorId(), probe.ProductId(), probe.VersionNumber(), probe.UsagePage(),
                probe.Usage(), probe.InputReportByteLength(), probe.OutputReportByteLength(),
                probe.FeatureReportByteLength());
    const bool isCommandInterface = probe.UsagePage() == kVendorUsagePage && probe.Usage() == kVendorUsage;
    // The probe is closed before Exchange opens the same path again.
    probe.Close();
    if (isCommandInterface) Exchange(*path);
  }
  std::printf("%zu interface(s)\n", count);
  return 0;
}

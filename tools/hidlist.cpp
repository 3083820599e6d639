// Lists the HID interfaces of the HID root (KALVEN_HID_ROOT or the machine's own) and, on
// every vendor command interface, runs a short exchange: begin, device information, end.
#include <cstdio>
#include <string>

#include "transport/command_channel.h"

using namespace kalven;

namespace {

constexpr uint16_t kVendorUsagePage = 0xFF1C;
constexpr uint16_t kVendorUsage = 0x92;

void Exchange(const std::string& path) {
  CCommandChannel channel;
  if (!channel.WiredInterface().Open(path, true, true, true, false)) {
    std::printf("    cannot open the command interface\n");
    return;
  }
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);
  uint8_t info[kDeviceInfoLength] = {};
  int begin = channel.BeginExchange();
  int read = channel.ReadDeviceInfo(info);
  int end = channel.EndExchange();
  std::printf("    exchange: begin %d, device information %d, end %d\n", begin, read, end);
  if (read == kCmdSuccess) {
    std::printf("    information:");
    for (size_t i = 0; i < kDeviceInfoLength; ++i) std::printf(" %02x", info[i]);
    std::printf("\n    keys %u, macro memory %u bytes\n", info[5], info[6] * 128u);
  }
}

}  // namespace

int main() {
  CHidDevice hid;
  if (!hid.EnumerateInterfaces()) {
    std::fprintf(stderr, "cannot list the HID interfaces\n");
    return 1;
  }
  size_t count = 0;
  while (auto path = hid.NextInterfacePath()) {
    ++count;
    CHidDevice probe;
    if (!probe.Open(*path, true, true, true, false)) {
      std::printf("%s\n    (cannot open: no access or unreadable layout)\n", path->c_str());
      continue;
    }
    std::printf("%s\n    vendor %04x product %04x version %04x, usage %04x:%04x, reports in %u out %u feature %u\n",
                path->c_str(), probe.VendorId(), probe.ProductId(), probe.VersionNumber(), probe.UsagePage(),
                probe.Usage(), probe.InputReportByteLength(), probe.OutputReportByteLength(),
                probe.FeatureReportByteLength());
    const bool isCommandInterface = probe.UsagePage() == kVendorUsagePage && probe.Usage() == kVendorUsage;
    probe.Close();
    if (isCommandInterface) Exchange(*path);
  }
  std::printf("%zu interface(s)\n", count);
  return 0;
}

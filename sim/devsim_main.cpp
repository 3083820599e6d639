// kalven-devsim: serves a virtual HID root with emulated products and takes commands on
// standard input, printing each command frame it receives, decoded.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/device_table.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

#ifndef KALVEN_VERSION_TEXT
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

using namespace kalven::sim;

namespace {

// The longest socket path the root must leave room for: "<root>/dev/hidrawNNN".
constexpr size_t kSocketPathLimit = 107;
// 14 characters. A root path longer than 107 - 14 = 93 characters could not hold its deepest
// device socket path, since a Unix socket path holds at most 107 characters before its terminating
// zero.
constexpr size_t kLongestNodeSuffix = sizeof("/dev/hidraw999") - 1;

// Self-pipe: the signal handler writes one byte to the write end, and the main loop polls the read
// end next to standard input. This lets a signal end the loop cleanly.
int g_signalPipe[2] = {-1, -1};
// Serialises Say so that lines printed by the device frame observers and by the command loop never
// mix within a line.
std::mutex g_print;
// Both flags are read in the frame observer and changed by the trace command, hence atomics.
// Stream frames are printed only when both are set.
std::atomic<bool> g_traceFrames{true};
std::atomic<bool> g_traceStream{false};

// Does nothing but write() to the pipe, which may be called from a signal handler. Its result is
// ignored because there is nothing to do if it fails.
void OnSignal(int) {
  const char c = 'q';
  (void)!::write(g_signalPipe[1], &c, 1);
}

void Say(const std::string& text) {
  std::lock_guard<std::mutex> g(g_print);
  std::cout << text << std::endl;
}

const char* kHelp = R"(Commands (a product is keyboard, mouse, mousepad or headset; a link is cable or receiver):
  list                                   what is plugged in
  plug <product> [link]                  plug a product in (default: cable)
  unplug <product> [link]                unplug it (default: every link)
  move <product> cable|receiver          the keyboard or mouse changes link
  radio <product> on|off                 whether it answers through its receiver
  press <product> <key> / release ...    key notification 0x500+key / 0x600+key
  click mouse                            click notification 0x403 (reactive lighting)
  notice <product> <usage>               any notification usage, e.g. 0x401
  profile <product> <n> [stage]          the device changes its current profile (and DPI stage)
  fault <product> <kind> [command] [count]
                                         kinds: noreply stray ff fe aa remove; command as 0x06 or 6
  faults <product> clear                 drop pending faults
  dump <product> memory [offset] [length]
  poke <product> <offset> <byte>         change one byte of the configuration memory
  dump <product> info|keys|ledtable|masks|status|macro|mousedata
  led <product>                          the last LED frame the host streamed
  log <product> [count]                  the last frames received, decoded (default 20)
  trace on|off|stream                    print frames as they arrive (stream adds LED data)
  help, quit)";

// Base 0 accepts decimal, 0x hex and leading-zero octal, and the whole word must be consumed. For
// example, "0x06" gives 6 and "010" gives 8, while "08" and "6a" are refused.
bool ParseNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 0);
  return end && *end == '\0';
}

std::string HexDump(const uint8_t* data, size_t length, size_t base) {
  std::ostringstream out;
  for (size_t i = 0; i < length; i += 16) {
    char head[24];
    std::snprintf(head, sizeof head, "  %04zx: ", base + i);
    out << head << HexBytes(data + i, std::min<size_t>(16, length - i)) << "\n";
  }
  std::string text = out.str();
  // Drops the last newline so that Say, which adds its own, doesn't print a blank line. Zero
  // length gives an empty string.
  if (!text.empty()) text.pop_back();
  return text;
}

// Summarises a received image. The entry count is read from header bytes 4-5, and a table of
// 16-bit entry offsets starts at byte 16. Each offset points at a 16-bit event count.
std::string DescribeImage(const MemoryImage& image, const char* what) {
  std::ostringstream out;
  if (image.declaredLength == 0) return std::string("no ") + what + " downloaded";
  out << what << ": " << image.declaredLength << " bytes, " << image.received << " received"
      << (image.complete ? ", complete" : ", incomplete") << ", " << image.downloads << " download(s)";
  if (image.complete && image.bytes.size() >= kImageHeaderSize) {
    const unsigned entries = image.bytes[4] | (image.bytes[5] << 8);
    out << ", " << entries << " entries";
    // Both the table and each entry's target are bounds-checked against the bytes received, so a
    // header claiming more entries than fit stops early instead of reading past the image.
    for (unsigned i = 0; i < entries && 16 + 2 * i + 1 < image.bytes.size(); ++i) {
      const unsigned at = image.bytes[16 + 2 * i] | (image.bytes[17 + 2 * i] << 8);
      if (at + 1 >= image.bytes.size()) break;
      out << "\n  entry " << i << " at " << at << ": " << (image.bytes[at] | (image.bytes[at + 1] << 8)) << " events";
    }
  }
  return out.str();
}

class Simulator {
 public:
  Simulator(VirtualHidRoot& root, const std::vector<DeviceTableRow>& table) {
    // Creates one device per product. A product that cannot be created is reported and left out,
    // so later lookups by its name find nothing.
    for (ProductKind kind : {ProductKind::Keyboard, ProductKind::Mouse, ProductKind::MousePad, ProductKind::Headset}) {
      std::string error;
      auto device = VirtualDevice::Create(root, kind, table, &error);
      if (!device) {
        Say(error);
        continue;
      }
      // The observer keeps a raw pointer to its device. This is valid because devices_ owns every
      // device for as long as the Simulator lives.
      VirtualDevice* d = device.get();
      device->SetFrameObserver([d](const FrameRecord& r) {
        if (!g_traceFrames || (r.stream && !g_traceStream)) return;
        Say(std::string("[") + d->Name() + " " + LinkName(r.link) + "] " + r.text);
      });
      devices_[ProductName(kind)] = std::move(device);
    }
  }

  VirtualDevice* Find(const std::string& name) {
    // Accepts "pad" and "kb" as short names; any other word must match a product name exactly.
    std::string n = name == "pad" ? "mousepad" : name == "kb" ? "keyboard" : name;
    auto it = devices_.find(n);
    return it == devices_.end() ? nullptr : it->second.get();
  }

  void List() {
    for (auto& [name, d] : devices_) {
      std::string line = name + ":";
      for (LinkKind link : {LinkKind::Cable, LinkKind::Receiver}) {
        // Products without a receiver list only their cable identity.
        if (link == LinkKind::Receiver && !d->HasReceiver()) continue;
        const LinkIdentity& id = d->Identity(link);
        char ids[64];
        std::snprintf(ids, sizeof ids, " %s %04x:%04x %s", LinkName(link), id.vendorId, id.productId,
                      d->IsPlugged(link) ? "plugged" : "unplugged");
        line += ids;
      }
      if (d->HasReceiver()) line += d->WirelessLinkUp() ? ", radio on" : ", radio off";
      const size_t faults = d->PendingFaults();
      if (faults) line += ", " + std::to_string(faults) + " fault(s) pending";
      Say(line);
    }
  }

  // False ends the program.
  bool Execute(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    // Splits the line on whitespace; a blank line does nothing and keeps the program running.
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return true;
    const std::string& verb = w[0];
    if (verb == "quit" || verb == "exit") return false;
    if (verb == "help") {
      Say(kHelp);
      return true;
    }
    if (verb == "list") {
      List();
      return true;
    }
    if (verb == "trace") {
      if (w.size() > 1 && w[1] == "off") g_traceFrames = g_traceStream = false;
      else if (w.size() > 1 && w[1] == "stream") g_traceFrames = g_traceStream = true;
      else {
        g_traceFrames = true;
        g_traceStream = false;
      }
      return true;
    }
    static const char* kVerbs[] = {"plug", "unplug", "move", "radio", "press", "release", "click", "notice",
                                   "profile", "fault", "faults", "dump", "poke", "led", "log"};
    // Unknown verbs are reported before the product word is looked at, so a typo never produces a
    // "which product?" message.
    if (std::find(std::begin(kVerbs), std::end(kVerbs), verb) == std::end(kVerbs)) {
      Say("unknown command \"" + verb + "\" (type help)");
      return true;
    }
    if (w.size() < 2) {
      Say("which product? (type help)");
      return true;
    }
    VirtualDevice* d = Find(w[1]);
    if (!d) {
      Say("no product \"" + w[1] + "\": keyboard, mouse, mousepad or headset");
      return true;
    }
    // Returns the fallback when the word is absent and an empty optional when it is present but
    // neither "cable" nor "receiver".
    auto link = [&](size_t i, LinkKind fallback) {
      if (w.size() <= i) return std::optional<LinkKind>(fallback);
      if (w[i] == "cable") return std::optional<LinkKind>(LinkKind::Cable);
      if (w[i] == "receiver") return std::optional<LinkKind>(LinkKind::Receiver);
      return std::optional<LinkKind>();
    };
    // Prints why it failed, so every caller simply returns on false.
    auto number = [&](size_t i, long& value) {
      if (w.size() > i && ParseNumber(w[i], value)) return true;
      Say("a number is expected" + (w.size() > i ? " in place of \"" + w[i] + "\"" : std::string()));
      return false;
    };
    auto done = [&](bool ok, const std::string& failure) { Say(ok ? "ok" : failure); };
    long n = 0;

    if (verb == "plug") {
      auto l = link(2, LinkKind::Cable);
      // The comma expression prints the message and then returns true, keeping the program
      // running.
      if (!l) return Say("cable or receiver?"), true;
      done(d->Plug(*l), std::string("cannot plug the ") + d->Name() + " " + LinkName(*l));
    } else if (verb == "unplug") {
      // With a link word, only that link is unplugged. Without one, both are; unplugging a link
      // that is not plugged still reports ok.
      if (w.size() > 2) {
        auto l = link(2, LinkKind::Cable);
        if (!l) return Say("cable or receiver?"), true;
        d->Unplug(*l);
      } else {
        d->Unplug(LinkKind::Cable);
        d->Unplug(LinkKind::Receiver);
      }
      Say("ok");
    } else if (verb == "move") {
      auto l = link(2, LinkKind::Cable);
      // The explicit size check is needed because a missing link word would otherwise fall back to
      // cable.
      if (w.size() < 3 || !l) return Say("move <product> cable|receiver"), true;
      done(d->MoveTo(*l), std::string("the ") + d->Name() + " cannot move to " + LinkName(*l));
    } else if (verb == "radio") {
      if (w.size() < 3 || (w[2] != "on" && w[2] != "off")) return Say("radio <product> on|off"), true;
      d->SetWirelessLinkUp(w[2] == "on");
      Say("ok");
    } else if (verb == "press" || verb == "release") {
      if (!number(2, n)) return true;
      done(verb == "press" ? d->PressKey(static_cast<int>(n)) : d->ReleaseKey(static_cast<int>(n)),
           "not sent: the key is outside 0-255 or the product is not reachable");
    } else if (verb == "click") {
      done(d->SendNotice(kNoticeClick), "not sent: the product is not reachable");
    } else if (verb == "notice") {
      if (!number(2, n)) return true;
      done(n > 0 && n <= 0xFFFF && d->SendNotice(static_cast<uint16_t>(n)),
           "not sent: the usage is outside 1-0x1fff or the product is not reachable");
    } else if (verb == "profile") {
      if (!number(2, n)) return true;
      bool ok = d->ChangeProfile(static_cast<int>(n));
      long stage = 0;
      // The DPI stage is tried only after the profile change succeeded, and a failed stage makes
      // the whole command report failure even though the profile has already changed.
      if (ok && w.size() > 3) ok = number(3, stage) && d->ChangeDpiStage(static_cast<int>(stage));
      done(ok, "not done: profile 0-4, stage 0-4 (mouse only), and the product must be reachable");
    } else if (verb == "fault") {
      std::optional<FaultKind> kind = w.size() > 2 ? ParseFaultName(w[2]) : std::nullopt;
      if (!kind) return Say("fault kinds: noreply stray ff fe aa remove"), true;
      FaultRequest fault;
      fault.kind = *kind;
      if (w.size() > 3) {
        // The command byte and the count are optional, but when given they must be 0-255 and at
        // least 1; a bad value prints the number message and injects nothing.
        if (!number(3, n) || n < 0 || n > 0xFF) return true;
        fault.command = static_cast<int>(n);
      }
      if (w.size() > 4) {
        if (!number(4, n) || n < 1) return true;
        fault.count = static_cast<int>(n);
      }
      d->InjectFault(fault);
      Say("ok");
    } else if (verb == "faults") {
      d->ClearFaults();
      Say("ok");
    } else if (verb == "dump") {
      Dump(*d, w);
    } else if (verb == "poke") {
      long value = 0;
      if (!number(2, n) || !number(3, value)) return true;
      // The range checks run first, so the firmware is not entered for a negative offset or a byte
      // outside 0-255. The lambda reports whether the offset lies inside the memory.
      const bool ok = n >= 0 && value >= 0 && value <= 0xFF && d->WithFirmware([&](DeviceFirmware& f) {
        std::vector<uint8_t>& memory = f.ConfigMemory();
        if (static_cast<size_t>(n) >= memory.size()) return false;
        memory[static_cast<size_t>(n)] = static_cast<uint8_t>(value);
        return true;
      });
      done(ok, "not done: the offset is outside the memory or the byte outside 0-255");
    } else if (verb == "led") {
      std::vector<uint8_t> frame;
      // Copies the frame and its count inside WithFirmware, so the text is formatted from a
      // snapshot.
      int count = d->WithFirmware([&](DeviceFirmware& f) {
        frame = f.LastLedFrame();
        return f.LedFramesReceived();
      });
      if (frame.empty()) return Say("no LED frame received yet"), true;
      std::ostringstream out;
      out << count << " frame(s) received; the last one:";
      // Prints eight LEDs per line as index:RRGGBB; a trailing partial triple is skipped.
      for (size_t led = 0; led * 3 + 2 < frame.size(); ++led) {
        if (led % 8 == 0) out << "\n ";
        char cell[24];
        std::snprintf(cell, sizeof cell, " %3zu:%02x%02x%02x", led, frame[3 * led], frame[3 * led + 1],
                      frame[3 * led + 2]);
        out << cell;
      }
      Say(out.str());
    } else if (verb == "log") {
      long count = 20;
      if (w.size() > 2 && !number(2, count)) return true;
      std::vector<FrameRecord> log = d->FrameLog();
      // Shows the last count records. For example, 50 records with the default 20 start at index
      // 30; a count of zero or less prints none of them.
      size_t from = log.size() > static_cast<size_t>(std::max(0L, count)) ? log.size() - count : 0;
      for (size_t i = from; i < log.size(); ++i)
        Say("#" + std::to_string(log[i].sequence) + " " + LinkName(log[i].link) + "  " + log[i].text);
      if (log.empty()) Say("no frames yet");
    } else {
      Say("unknown command \"" + verb + "\" (type help)");
    }
    return true;
  }

 private:
  void Dump(VirtualDevice& d, const std::vector<std::string>& w) {
    // With no target word, the dump shows memory bytes 0-127.
    const std::string what = w.size() > 2 ? w[2] : "memory";
    std::string text = d.WithFirmware([&](DeviceFirmware& f) -> std::string {
      if (what == "memory") {
        long offset = 0, length = 128;
        if (w.size() > 3 && !ParseNumber(w[3], offset)) return "offset?";
        if (w.size() > 4 && !ParseNumber(w[4], length)) return "length?";
        // The whole range must lie in the configuration memory. For example, offset 2000 with the
        // default length 128 ends at 2128 and is refused.
        if (offset < 0 || length < 0 || static_cast<size_t>(offset + length) > f.ConfigMemory().size())
          return "outside the configuration memory (" + std::to_string(f.ConfigMemory().size()) + " bytes)";
        return HexDump(f.ConfigMemory().data() + offset, static_cast<size_t>(length), static_cast<size_t>(offset));
      }
      if (what == "info") return HexDump(f.InfoBlock().data(), f.InfoBlock().size(), 0);
      // The key and LED tables are sized by info byte 5, so products that never set it, the mouse
      // pad and the headset, dump nothing.
      if (what == "keys") return HexDump(f.KeyTable().data(), 3u * f.InfoBlock()[5], 0);
      if (what == "ledtable") return HexDump(f.LedTable().data(), f.InfoBlock()[5], 0);
      if (what == "masks") return HexDump(f.KeyMasks().data(), f.KeyMasks().size(), 0);
      // Only the power block, the first 6 bytes of the 64-byte status area, is shown.
      if (what == "status") return HexDump(f.StatusArea().data(), kPowerBlockSize, 0);
      if (what == "macro") return DescribeImage(f.MacroImage(), "macro block");
      if (what == "mousedata") return DescribeImage(f.MouseDataImage(), "mouse data block");
      return "dump what? memory, info, keys, ledtable, masks, status, macro or mousedata";
    });
    Say(text);
  }

  // Ordered by name, so list prints the products alphabetically.
  std::map<std::string, std::unique_ptr<VirtualDevice>> devices_;
};

constexpr const char* kUsage =
    "usage: kalven-devsim [--root DIR] [--table FILE] [--quiet] [product[:link]] ...\n"
    "Serves a virtual HID root (DIR, else $KALVEN_HID_ROOT, else a temporary folder) with the\n"
    "products named (keyboard, mouse, mousepad, headset; link cable or receiver; default: all\n"
    "four by cable) and reads commands on standard input (type help).\n"
    "  --quiet     start with the frame trace off\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n";

// A bad command line: what was wrong on standard error, exit code 2.
int BadUsage(const std::string& what) {
  std::cerr << "kalven-devsim: " << what << "\nTry 'kalven-devsim --help' for the options.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rootArg;
  std::string tableArg;
  std::vector<std::string> products;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" || a == "--table") {
      // Both options take the next argument as their value, which is why the index is advanced
      // past it.
      if (i + 1 >= argc) return BadUsage("the option " + a + " needs a value");
      (a == "--root" ? rootArg : tableArg) = argv[++i];
    } else if (a == "--quiet") {
      g_traceFrames = false;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "kalven-devsim " KALVEN_VERSION_TEXT "\n";
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return BadUsage("unknown option " + a);
    } else {
      products.push_back(a);
    }
  }
  if (rootArg.empty()) {
    if (const char* env = std::getenv("KALVEN_HID_ROOT"); env && *env) rootArg = env;
  }
  if (!rootArg.empty()) {
    std::error_code ec;
    // The path is made absolute and normalised before the length check, so the check applies to
    // the path the sockets will really use. For example, "/tmp/kvhid" is 10 + 14 = 24 characters,
    // within 107.
    std::filesystem::path absolute = std::filesystem::absolute(rootArg, ec);
    if (!ec) rootArg = absolute.lexically_normal().string();
    if (rootArg.size() + kLongestNodeSuffix > kSocketPathLimit) {
      std::cerr << "kalven-devsim: the root folder path is too long for a socket path; choose a shorter one, "
                   "e.g. /tmp/kvhid\n";
      return 2;
    }
  }

  std::vector<DeviceTableRow> table;
  std::string error;
  const std::filesystem::path tablePath = tableArg.empty() ? DefaultDeviceTablePath() : std::filesystem::path(tableArg);
  // The table is loaded before the root is created, so a bad table ends the program without
  // creating a root folder.
  if (!LoadDeviceTable(tablePath, table, &error)) {
    std::cerr << "kalven-devsim: " << error << "\n";
    return 1;
  }

  VirtualHidRoot root{std::filesystem::path(rootArg)};
  if (!root.Valid()) {
    std::cerr << "kalven-devsim: cannot create the virtual HID root " << rootArg << "\n";
    return 1;
  }
  // The pipe must exist before the handlers are installed, or an early signal would write to
  // descriptor -1.
  if (::pipe(g_signalPipe) != 0) return 1;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
  // Ignored so that writing to a socket whose peer has gone returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  int status = 0;
  {
    // The simulator lives in this block so that its devices are destroyed before the closing
    // message is printed.
    Simulator sim(root, table);
    if (products.empty()) products = {"keyboard", "mouse", "mousepad", "headset"};
    for (const std::string& p : products) {
      // Naming "none" skips plugging, so the simulator can start with nothing plugged while
      // keeping the default of all four off.
      if (p == "none") continue;
      std::string name = p, linkName = "cable";
      // "product:link" picks the link; without a colon the product is plugged by cable.
      if (size_t colon = p.find(':'); colon != std::string::npos) {
        name = p.substr(0, colon);
        linkName = p.substr(colon + 1);
      }
      VirtualDevice* d = sim.Find(name);
      // The first product that cannot be plugged ends start-up with status 2, and the command loop
      // is skipped.
      if (!d || (linkName != "cable" && linkName != "receiver") || !d->Plug(linkName == "cable" ? LinkKind::Cable : LinkKind::Receiver)) {
        std::cerr << "kalven-devsim: cannot plug \"" << p << "\"\n";
        status = 2;
        break;
      }
    }
    if (status == 0) {
      Say("Serving the virtual HID root " + root.Path().string());
      Say("In another shell: export KALVEN_HID_ROOT=" + root.Path().string() + "   (type help for commands)");
      sim.List();
      std::string pending;
      bool input = true;
      for (bool running = true; running;) {
        // After standard input closes, its descriptor becomes -1, which poll ignores, so only a
        // signal can end the wait.
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {input ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        // A byte in the signal pipe ends the loop, even when input is also waiting.
        if (fds[0].revents) break;
        if (!fds[1].revents) continue;
        char buffer[512];
        ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) {
          // Without an input (run in the background) the devices stay until a signal.
          Say("standard input closed: serving until interrupted");
          input = false;
          continue;
        }
        // Input can arrive in pieces, so bytes are kept until a newline completes a line. A quit
        // stops the loop, and any lines still buffered are not run.
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t nl; running && (nl = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          running = sim.Execute(line);
        }
      }
    }
  }
  Say("unplugged everything");
  return status;
}

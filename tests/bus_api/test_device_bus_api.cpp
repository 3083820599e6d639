// The device API on a private session bus, driven by kalvenctl against the main window and the
// four virtual products, as a user's script would drive the running program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include "app/app_startup.h"
#include "bus/device_bus_api.h"
#include "app/main_window.h"
#include "devices/device_session.h"
#include "devices/device_table.h"
#include "devices/ui/usb_device_page.h"
#include "lighting/light_record.h"
#include "lighting/ui/light_control_ui.h"
#include "platform/bus/engine_bus.h"
#include "profiles/ui/device_profile_ui.h"
#include "sim/device_firmware.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/profiles/disk_limit.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;
using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

// Waits by running the event loop until the condition holds or the time runs out (20 s by
// default), so bus calls made to this process are still served while a test waits.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 20000) { return RunEventsUntil(cond, timeoutMs); }

// exit stays at -1 when the child never started and becomes -2 when it crashed, so neither can be
// mistaken for a real kalvenctl exit code.
struct CtlRun {
  int exit = -1;
  QString out, err;
  // Output that is not a JSON object gives an empty object, so every value read from it falls back
  // to its default and the checks on it fail.
  QJsonObject Json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// kalvenctl as a child; the event loop keeps serving its calls meanwhile.
CtlRun Ctl(const QStringList& args) {
  // The child calls the API that this process serves, so its end is polled through WaitFor; a
  // blocking waitForFinished would stall that event loop, and both sides would sit until the
  // time-out.
  QProcess p;
  p.start(QStringLiteral(KALVEN_CTL), args);
  CtlRun r;
  // A child that fails to start leaves exit at -1 and both outputs empty.
  if (!p.waitForStarted(10000)) return r;
  // The result is not checked; a child that is still running after 60 s is read as it stands, and
  // its exit values are whatever QProcess reports for it.
  WaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
  // A crash is mapped to -2 so that it never equals an expected exit code.
  r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Every file below `folder` with its contents.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  // The map is ordered and keyed by full path, so two snapshots compare equal only when they hold
  // the same files with the same bytes; if the folder cannot be opened, the result is empty.
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    // Only regular files are read; folders and other entries are passed over.
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[it->path().string()] = text.str();
  }
  return files;
}

}  // namespace

// Collects the property changes announced on the bus.
class ChangeSink : public QObject {
  Q_OBJECT
 public:
  // One map of changed properties per signal, in the order the signals arrived.
  std::vector<QVariantMap> changes;
 public Q_SLOTS:
  // A PropertiesChanged signal carries the interface name, the changed properties and the
  // invalidated names; argument 1 is the changed map, unpacked from its D-Bus form.
  void Take(const QDBusMessage& m) { changes.push_back(qdbus_cast<QVariantMap>(m.arguments().value(1))); }
};

namespace {

// One root, home, set of four products, engine bus, window and API serve every test in the suite,
// so what one test leaves behind (imported profiles, chosen stages) is what the next one finds.
class DeviceBusApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run under dbus-run-session";
    root_ = new sim::VirtualHidRoot();
    ASSERT_TRUE(root_->Valid());
    // The "files" folder holds what tests export and import, kept apart from the "KALVEN Engine"
    // folder whose contents the tests compare before and after.
    home_ = new TestHome("busapi", root_->Path());
    fs::create_directories(*home_ / "files");
    std::vector<DeviceSlot> table;
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table, DeviceTablePath()));
    // The mouse is attached through a receiver and the other three by cable; the listing test
    // expects exactly these links.
    const std::pair<ProductKind, LinkKind> products[] = {{ProductKind::Keyboard, LinkKind::Cable},
                                                          {ProductKind::Mouse, LinkKind::Receiver},
                                                          {ProductKind::MousePad, LinkKind::Cable},
                                                          {ProductKind::Headset, LinkKind::Cable}};
    for (auto [kind, link] : products) {
      auto d = PlugProduct(*root_, kind, table, link);
      ASSERT_TRUE(d);
      // The map takes ownership of each device, and TearDownTestSuite deletes it.
      devices_[kind] = d.release();
    }
    engineBus_ = new CEngineBus();
    // The engine's name must be held as the first instance before the API registers; if another
    // holder has it, the whole suite stops.
    ASSERT_EQ(engineBus_->Acquire(), CEngineBus::StartRole::First);
    window_ = new CMainWnd(nullptr);
    ASSERT_TRUE(window_->Create());
    // The API is built over the window's device set and on this process's own session connection,
    // which the tests later address by its unique name.
    api_ = new CDeviceBusApi(window_->Devices(), QDBusConnection::sessionBus());
    ASSERT_TRUE(api_->Start());
    // Every product attached and read once.
    ASSERT_TRUE(WaitFor([] {
      if (api_->Devices().size() != 4) return false;
      for (CKestrovaUSBDevice* p : window_->Pages()) {
        if (!p->Model().Channel().IsOpen()) continue;
        bool read = false;
        for (int r = 0; r < static_cast<int>(DeviceRegion::kCount); ++r)
          read = read || p->Model().RegionsRead().WasRead(static_cast<DeviceRegion>(r));
        auto* modes = p->findChild<QComboBox*>(QStringLiteral("light_combo_modeSelect"));
        // A combo with fewer than two entries is read as not yet filled, so the wait goes on.
        if (!read || (modes && modes->count() < 2)) return false;
      }
      return true;
    }, 60000));
  }
  static void TearDownTestSuite() {
    // The API is deleted first, since it was built on the window's device set; the window is shut
    // down before it is deleted, the devices go after the window, and the root goes last, after
    // the home that was made with its path.
    delete api_;
    if (window_) window_->Shutdown();
    delete window_;
    delete engineBus_;
    for (auto& [kind, d] : devices_) delete d;
    devices_.clear();
    delete home_;
    home_ = nullptr;
    delete root_;
  }

  // Returns the first page of the given type whose channel is open, or nullptr, for example while
  // that product is unplugged.
  static CKestrovaUSBDevice* Page(int type) {
    for (CKestrovaUSBDevice* p : window_->Pages())
      if (p->Model().DeviceTypeValue() == type && p->Model().Channel().IsOpen()) return p;
    return nullptr;
  }
  // A copy of the product's configuration memory, taken inside WithFirmware, for before-and-after
  // comparisons.
  static std::vector<uint8_t> Memory(ProductKind kind) {
    return devices_[kind]->WithFirmware([](sim::DeviceFirmware& fw) { return fw.ConfigMemory(); });
  }

  // Static inline members give every test in the suite the same objects.
  static inline sim::VirtualHidRoot* root_ = nullptr;
  static inline TestHome* home_ = nullptr;
  static inline std::map<ProductKind, VirtualDevice*> devices_;
  static inline CEngineBus* engineBus_ = nullptr;
  static inline CMainWnd* window_ = nullptr;
  static inline CDeviceBusApi* api_ = nullptr;
};

TEST_F(DeviceBusApiTest, ListShowsTheFourProductsWithTheirLinks) {
  const CtlRun r = Ctl({QStringLiteral("--json"), QStringLiteral("list")});
  ASSERT_EQ(r.exit, 0) << r.err.toStdString();
  std::map<QString, QString> links;
  // Keys must be lowercase groups joined by single underscores: "vendor_id" and "current_profile"
  // match, while "vendorId", "_id" and "vendor__id" do not.
  const QRegularExpression snakeCase(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)*$"));
  for (const QJsonValue& d : r.Json().value(QStringLiteral("devices")).toArray()) {
    // A kind listed twice keeps only its last link, so the map comparison below catches missing or
    // wrong links.
    links[d.toObject().value(QStringLiteral("kind")).toString()] = d.toObject().value(QStringLiteral("link")).toString();
    // One key style in every JSON answer.
    for (const QString& key : d.toObject().keys()) EXPECT_TRUE(snakeCase.match(key).hasMatch()) << key.toStdString();
    EXPECT_TRUE(d.toObject().contains(QStringLiteral("vendor_id")));
    EXPECT_TRUE(d.toObject().contains(QStringLiteral("current_profile")));
  }
  const std::map<QString, QString> expected = {{QStringLiteral("keyboard"), QStringLiteral("cable")},
                                               {QStringLiteral("mouse"), QStringLiteral("receiver")},
                                               {QStringLiteral("mousepad"), QStringLiteral("cable")},
                                               {QStringLiteral("headset"), QStringLiteral("cable")}};
  EXPECT_EQ(links, expected);
  // Each is named as its owner knows it, not by the program's page and file names.
  std::set<QString> names;
  // The names are read from the API's objects directly, without going through kalvenctl.
  for (const QDBusObjectPath& p : api_->Devices()) names.insert(api_->ObjectAt(p.path())->Name());
  EXPECT_EQ(names, (std::set<QString>{QStringLiteral("KALVEN Headset"), QStringLiteral("KALVEN Keyboard"),
                                      QStringLiteral("KALVEN Mouse"), QStringLiteral("KALVEN Mouse Pad")}));
  // The plain listing names them too, one line each.
  const CtlRun plain = Ctl({QStringLiteral("list")});
  EXPECT_EQ(plain.exit, 0);
  // Four newlines for four devices, with each line ending in a newline.
  EXPECT_EQ(plain.out.count(QLatin1Char('\n')), 4) << plain.out.toStdString();
}

TEST_F(DeviceBusApiTest, LightingFromKalvenctlReachesTheKeyboardAsThePageWritesItAndShowsOnThePage) {
  CKestrovaUSBDevice* page = Page(kTypeKeyboard);
  ASSERT_NE(page, nullptr);
  auto* editor = page->findChild<CLightControlUI*>();
  ASSERT_NE(editor, nullptr);
  // Mode 2 with brightness 3, speed 1 and colour 12ab34 is written through the bus.
  const CtlRun r = Ctl({QStringLiteral("lighting"), QStringLiteral("keyboard"), QStringLiteral("2"),
                        QStringLiteral("--brightness"), QStringLiteral("3"), QStringLiteral("--speed"),
                        QStringLiteral("1"), QStringLiteral("--colour"), QStringLiteral("12ab34")});
  ASSERT_EQ(r.exit, 0) << r.err.toStdString();
  // The bytes the bus write left on the keyboard, used as the reference for the page's own write
  // below.
  const std::vector<uint8_t> viaBus = Memory(ProductKind::Keyboard);
  // The page shows it.
  const LightInfo shown = UnpackLightInfo(editor->GetLightInfo());
  EXPECT_EQ(shown.mode, 2);
  EXPECT_EQ(shown.brightness, 3);
  EXPECT_EQ(shown.speed, 1);
  // Colour 12ab34 splits into red 0x12 = 18 and green 0xab = 171, shown in decimal in the page's
  // edits.
  EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("deng_edit_R"))->text(), QStringLiteral("18"));
  EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("deng_edit_G"))->text(), QStringLiteral("171"));

  // Away and back through the page's own editor: the device then holds the same bytes.
  LightInfo other = shown;
  // Mode 1 and red 0xff differ from what was written, so the first apply must change the memory;
  // applying the shown values again must then reproduce the bus write byte for byte.
  other.mode = 1;
  other.red = 0xff;
  editor->SetLightInfo(PackLightInfo(other));
  ASSERT_EQ(page->ApplyLightingFromEditor(), 1);
  ASSERT_NE(Memory(ProductKind::Keyboard), viaBus);
  editor->SetLightInfo(PackLightInfo(shown));
  ASSERT_EQ(page->ApplyLightingFromEditor(), 1);
  EXPECT_EQ(Memory(ProductKind::Keyboard), viaBus);

  const CtlRun info = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("keyboard")});
  ASSERT_EQ(info.exit, 0);
  // info reports the colour as six lowercase hex digits, the same form in which it was given.
  EXPECT_EQ(info.Json().value(QStringLiteral("colour")).toString(), QStringLiteral("12ab34"));
}

TEST_F(DeviceBusApiTest, ProfileChosenOnThePageShowsInInfoAndIsAnnounced) {
  CKestrovaUSBDevice* page = Page(kTypeKeyboard);
  ASSERT_NE(page, nullptr);
  auto* panel = page->findChild<CDeviceProfileUI*>();
  ASSERT_NE(panel, nullptr);
  // The keyboard's object path, or empty when no object is of kind keyboard.
  const QString path = api_->Devices().isEmpty() ? QString() : [&] {
    for (const QDBusObjectPath& p : api_->Devices())
      if (api_->ObjectAt(p.path())->Kind() == QStringLiteral("keyboard")) return p.path();
    return QString();
  }();
  ASSERT_FALSE(path.isEmpty());
  // A second, named connection receives the signal as a separate client; the match takes any
  // sender on the keyboard's path.
  QDBusConnection watcher = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
  ChangeSink sink;
  std::vector<QVariantMap>& announced = sink.changes;
  ASSERT_TRUE(watcher.connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("PropertiesChanged"), &sink, SLOT(Take(QDBusMessage))));

  // NewProfile adds one profile, so at least two exist and one of them differs from the current
  // profile.
  const int before = panel->GetProfileCount();
  panel->NewProfile();
  ASSERT_EQ(panel->GetProfileCount(), before + 1);
  // The user's choice in the combo box of a profile other than the current one, loaded after its delay.
  const QString current = api_->ObjectAt(path)->CurrentProfile();
  const std::vector<std::string>& names = panel->List().Names();
  int index = 0;
  while (index < static_cast<int>(names.size()) && QString::fromStdString(names[static_cast<size_t>(index)]) == current) ++index;
  ASSERT_LT(index, static_cast<int>(names.size()));
  const QString name = QString::fromStdString(names[static_cast<size_t>(index)]);
  auto* combo = page->findChild<QComboBox*>(QStringLiteral("device_profile_combo"));
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so the
  // signal is invoked here to act as that choice.
  ASSERT_TRUE(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index)));
  // The default 20 s wait covers the page's delay before it loads the chosen profile.
  ASSERT_TRUE(WaitFor([&] { return api_->ObjectAt(path)->CurrentProfile() == name; }));
  const CtlRun info = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("keyboard")});
  ASSERT_EQ(info.exit, 0) << info.err.toStdString();
  EXPECT_EQ(info.Json().value(QStringLiteral("current_profile")).toString(), name);
  EXPECT_TRUE(WaitFor([&] {
    for (const QVariantMap& m : announced)
      if (m.value(QStringLiteral("CurrentProfile")).toString() == name) return true;
    return false;
  }, 5000));
  // Dropping the named connection frees the name for reuse and stops further deliveries to the
  // sink.
  QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

TEST_F(DeviceBusApiTest, ProfilesExportImportAndSelectThroughKalvenctl) {
  // The export goes to the "files" folder, outside the engine's data folder where exports are
  // refused.
  const fs::path out = *home_ / "files" / "exported.Json";
  ASSERT_EQ(Ctl({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("mouse"),
                 QString::fromStdString(out.string())}).exit, 0);
  ASSERT_TRUE(fs::is_regular_file(out));
  const CtlRun imported = Ctl({QStringLiteral("profile"), QStringLiteral("import"), QStringLiteral("mouse"),
                               QString::fromStdString(out.string()), QStringLiteral("From script")});
  ASSERT_EQ(imported.exit, 0) << imported.err.toStdString();
  ASSERT_EQ(Ctl({QStringLiteral("profile"), QStringLiteral("select"), QStringLiteral("mouse"), QStringLiteral("From script")}).exit, 0);
  const CtlRun list = Ctl({QStringLiteral("--json"), QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("mouse")});
  ASSERT_EQ(list.exit, 0);
  EXPECT_TRUE(list.Json().value(QStringLiteral("profiles")).toArray().contains(QStringLiteral("From script")));
  EXPECT_EQ(list.Json().value(QStringLiteral("current")).toString(), QStringLiteral("From script"));
  // The page's combo box shows the selection.
  auto* combo = Page(kTypeMouse)->findChild<QComboBox*>(QStringLiteral("device_profile_combo"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("From script"));
}

TEST_F(DeviceBusApiTest, DpiStageFromKalvenctlShowsOnTheMousePage) {
  const CtlRun before = Ctl({QStringLiteral("--json"), QStringLiteral("dpi"), QStringLiteral("mouse")});
  ASSERT_EQ(before.exit, 0) << before.err.toStdString();
  const QJsonArray stages = before.Json().value(QStringLiteral("stages")).toArray();
  // The mouse reports five stages, which the stage numbers and indexes below depend on.
  ASSERT_EQ(stages.size(), 5);
  const int active = before.Json().value(QStringLiteral("active")).toInt();
  // Never the active stage: when stage 1 is active, stage 2 is used, and otherwise stage 1.
  const int stage = active == 1 ? 2 : 1;
  // A value the mouse has: one step above its lowest.
  const int lowest = before.Json().value(QStringLiteral("minimum")).toInt();
  // The target is stage 0's value when it differs from the chosen stage; otherwise it is stage 2's
  // (when stage 1 was chosen) or stage 3's (when stage 2 was chosen). For example, with stages
  // 400, 800, … and stage 1, the target is 400.
  int target = stages[0].toInt() != stages[stage].toInt() ? stages[0].toInt() : stages[2 + (stage == 2)].toInt();
  // When even that value equals the stage's own value, the mouse's minimum is used instead.
  if (target == stages[stage].toInt()) target = lowest;
  const CtlRun set = Ctl({QStringLiteral("dpi"), QStringLiteral("mouse"), QString::number(stage), QString::number(target),
                          QStringLiteral("--on")});
  ASSERT_EQ(set.exit, 0) << set.err.toStdString();
  const CtlRun after = Ctl({QStringLiteral("--json"), QStringLiteral("dpi"), QStringLiteral("mouse")});
  EXPECT_EQ(after.Json().value(QStringLiteral("stages")).toArray()[stage].toInt(), target);
  // --on marks the stage as enabled.
  EXPECT_TRUE(after.Json().value(QStringLiteral("enabled")).toArray()[stage].toBool());
  auto* edit = Page(kTypeMouse)->findChild<QLineEdit*>(QStringLiteral("DPI_edit_%1").arg(stage));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text().toInt(), target);
  // A stage without separate axes has one DPI: the mouse holds the new position in X and in Y.
  {
    const std::vector<uint8_t> memory = Memory(ProductKind::Mouse);
    // For example, memory[0] = 1 and stage 2 give 128 + 14 + 18 = 160; the stage's record starts
    // there, with its bytes read at offsets +1 to +5.
    const size_t record = 128u * memory[0] + 14u + 9u * static_cast<size_t>(stage);
    ASSERT_LT(record + 5, memory.size());
    ASSERT_EQ(memory[record + 1], 0) << "the default stage has separate axes";
    // The two bytes at +4 and +5 must equal those at +2 and +3: the value written for one axis is
    // held for the other as well.
    EXPECT_EQ(memory[record + 4], memory[record + 2]);
    EXPECT_EQ(memory[record + 5], memory[record + 3]);
  }

  // The mouse switches its stage itself: the change is announced on the bus.
  QString path;
  for (const QDBusObjectPath& p : api_->Devices())
    if (api_->ObjectAt(p.path())->Kind() == QStringLiteral("mouse")) path = p.path();
  QDBusConnection watcher = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dpi-watcher"));
  ChangeSink sink;
  ASSERT_TRUE(watcher.connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("PropertiesChanged"), &sink, SLOT(Take(QDBusMessage))));
  // The virtual mouse switches stage on its own, as a button press would, with no call from the
  // program.
  ASSERT_TRUE(devices_[ProductKind::Mouse]->ChangeDpiStage(stage));
  EXPECT_TRUE(WaitFor([&] {
    for (const QVariantMap& m : sink.changes)
      if (m.contains(QStringLiteral("ActiveDpiStage")) && m.value(QStringLiteral("ActiveDpiStage")).toInt() == stage) return true;
    return false;
  }, 10000));
  QDBusConnection::disconnectFromBus(QStringLiteral("dpi-watcher"));
}

// A device that refuses or does not answer: the call answers Failed within the channel's
// time-out and a second, and neither the device, the stored documents nor what the API says
// changed.
TEST_F(DeviceBusApiTest, WritesTheDeviceDoesNotTakeAnswerFailedAtOnceAndChangeNothing) {
  const CtlRun dpiBefore = Ctl({QStringLiteral("--json"), QStringLiteral("dpi"), QStringLiteral("mouse")});
  ASSERT_EQ(dpiBefore.exit, 0) << dpiBefore.err.toStdString();
  const QJsonArray stages = dpiBefore.Json().value(QStringLiteral("stages")).toArray();
  const int active = dpiBefore.Json().value(QStringLiteral("active")).toInt();
  // Stage 3, or stage 4 when stage 3 is active, so that the active stage is never touched.
  const int stage = active == 3 ? 4 : 3;
  // The target is stage 0's value, or stage 1's when stage 0 holds the same value; the assert
  // makes sure that a write which did land would show.
  const int target = stages[stage].toInt() == stages[0].toInt() ? stages[1].toInt() : stages[0].toInt();
  ASSERT_NE(target, stages[stage].toInt());
  const CtlRun profilesBefore =
      Ctl({QStringLiteral("--json"), QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("mouse")});
  ASSERT_EQ(profilesBefore.exit, 0);
  const QString current = profilesBefore.Json().value(QStringLiteral("current")).toString();
  QString other;
  // The last profile name that is not the current one; when the mouse has only one profile, other
  // stays empty and the profile case is left out.
  for (const QJsonValue& n : profilesBefore.Json().value(QStringLiteral("profiles")).toArray())
    if (n.toString() != current) other = n.toString();
  const CtlRun lightBefore = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("keyboard")});
  ASSERT_EQ(lightBefore.exit, 0);

  struct Case {
    const char* what;
    ProductKind product;
    sim::FaultKind fault;
    QStringList args;
    uint32_t timeoutMs;  // the channel's for the product's link
  };
  // The mouse cases allow 5000 ms and the keyboard cases 1000 ms, matching the channel of each
  // product's link.
  std::vector<Case> cases = {
      {"DPI stage, status 0xFF", ProductKind::Mouse, sim::FaultKind::StatusFF,
       {QStringLiteral("dpi"), QStringLiteral("mouse"), QString::number(stage), QString::number(target)}, 5000},
      {"DPI stage, no reply", ProductKind::Mouse, sim::FaultKind::NoReply,
       {QStringLiteral("dpi"), QStringLiteral("mouse"), QString::number(stage), QString::number(target)}, 5000},
      {"lighting, status 0xFF", ProductKind::Keyboard, sim::FaultKind::StatusFF,
       {QStringLiteral("lighting"), QStringLiteral("keyboard"), QStringLiteral("2"), QStringLiteral("--colour"),
        QStringLiteral("0a0b0c")}, 1000},
      {"lighting, no reply", ProductKind::Keyboard, sim::FaultKind::NoReply,
       {QStringLiteral("lighting"), QStringLiteral("keyboard"), QStringLiteral("2"), QStringLiteral("--colour"),
        QStringLiteral("0a0b0c")}, 1000},
  };
  if (!other.isEmpty())
    cases.push_back({"profile, status 0xFF", ProductKind::Mouse, sim::FaultKind::StatusFF,
                     {QStringLiteral("profile"), QStringLiteral("select"), QStringLiteral("mouse"), other}, 5000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files and memory are taken again for each case, so each case is checked only for its own
    // effects.
    const auto files = FolderContents(*home_ / "KALVEN Engine");
    const std::vector<uint8_t> memory = Memory(c.product);
    // Every memory write (command 6) is hit while the case runs.
    // What starting kalvenctl and one call cost on this machine now, without a fault: the
    // failing write's answer may take the channel's time-out and a second beyond that.
    QElapsedTimer clock;
    clock.start();
    // This list call takes no fault, so its time (process start and one round trip) is subtracted
    // below and does not count against the limit.
    ASSERT_EQ(Ctl({QStringLiteral("list")}).exit, 0);
    const qint64 baseline = clock.elapsed();
    devices_[c.product]->InjectFault({c.fault, 6, 1000});
    clock.restart();
    const CtlRun r = Ctl(c.args);
    // For the mouse, took must stay under 5000 + 1000 = 6000 ms after the baseline is subtracted.
    const qint64 took = clock.elapsed() - baseline;
    // The fault is cleared before any expectation is checked, so a failing check cannot leave it
    // on for the following cases.
    devices_[c.product]->ClearFaults();
    // Exit 6 is how kalvenctl reports a Failed answer.
    EXPECT_EQ(r.exit, 6) << r.err.toStdString();
    EXPECT_FALSE(r.err.trimmed().isEmpty()) << "a failure says why";
    EXPECT_LT(took, c.timeoutMs + 1000) << "answered after " << took << " ms";
    EXPECT_EQ(Memory(c.product), memory);
    EXPECT_EQ(FolderContents(*home_ / "KALVEN Engine"), files);
    // The device answers again; a silence it caused is forgotten for the next case. A product on
    // its receiver that did not answer counted as out of range until the link watch found it.
    for (CKestrovaUSBDevice* p : window_->Pages()) p->Model().Channel().ClearSilence();
    // The receiver mouse may have dropped out of the list after a silence; the next case needs all
    // four objects back.
    ASSERT_TRUE(WaitFor([] { return api_->Devices().size() == 4; }, 10000));
  }
  const CtlRun dpiAfter = Ctl({QStringLiteral("--json"), QStringLiteral("dpi"), QStringLiteral("mouse")});
  EXPECT_EQ(dpiAfter.Json().value(QStringLiteral("stages")).toArray(), stages);
  const CtlRun profilesAfter =
      Ctl({QStringLiteral("--json"), QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("mouse")});
  EXPECT_EQ(profilesAfter.Json().value(QStringLiteral("current")).toString(), current);
  const CtlRun lightAfter = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("keyboard")});
  // Each key must exist in the earlier answer, since two missing values would compare equal and
  // prove nothing.
  for (const char* key : {"lighting_mode", "colour", "brightness", "speed"}) {
    ASSERT_TRUE(lightBefore.Json().contains(QLatin1String(key))) << key;
    EXPECT_EQ(lightAfter.Json().value(QLatin1String(key)), lightBefore.Json().value(QLatin1String(key))) << key;
  }
  // The pages show what the devices hold, and no modal window waits for the user.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  auto* edit = Page(kTypeMouse)->findChild<QLineEdit*>(QStringLiteral("DPI_edit_%1").arg(stage));
  ASSERT_NE(edit, nullptr);
  // The edit still shows the stage's value from before the cases, because none of the writes took.
  EXPECT_EQ(edit->text().toInt(), stages[stage].toInt());
}

// The installed interface description names what the live objects serve, no more, no less.
TEST_F(DeviceBusApiTest, InterfaceDescriptionMatchesTheLiveObject) {
  ASSERT_FALSE(api_->Devices().isEmpty());
  QProcess gdbus;
  // Asks the bus for the live description of the first device object under the engine's name.
  gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--xml"),
                                        QStringLiteral("--dest"), QStringLiteral("org.kalven.Engine"),
                                        QStringLiteral("--object-path"), api_->Devices().front().path()});
  ASSERT_TRUE(gdbus.waitForStarted(10000));
  // This process serves the introspection call, so the child is polled with the event loop running
  // instead of being waited on with a blocking call.
  ASSERT_TRUE(WaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, 30000));
  const QString live = QString::fromUtf8(gdbus.readAllStandardOutput());
  QFile file(QStringLiteral(KALVEN_SOURCE_DIR "/data/org.kalven.Device1.xml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString documented = QString::fromUtf8(file.readAll());
  // Member names and types of interface org.kalven.Device1 in an introspection text.
  auto members = [](const QString& xml) {
    const qsizetype from = xml.indexOf(QLatin1String("<interface name=\"org.kalven.Device1\""));
    // Only the text from this interface's opening tag to the first closing tag after it is kept,
    // so members of the standard interfaces listed beside it are not counted.
    const QString part = xml.mid(from, xml.indexOf(QLatin1String("</interface>"), from) - from);
    std::set<QString> names;
    // Capture 1 is the element kind, 2 the name and 4 the type, when one follows the name; when it
    // does not, the entry ends in an empty type, as in "method SelectProfile ".
    static const QRegularExpression member(QStringLiteral("<(property|method|arg)\\s+name=\"([^\"]+)\"(\\s+type=\"([^\"]+)\")?"));
    for (auto it = member.globalMatch(part); it.hasNext();) {
      const auto m = it.next();
      // A set makes the comparison independent of order, and identical entries count once.
      names.insert(m.captured(1) + QLatin1Char(' ') + m.captured(2) + QLatin1Char(' ') + m.captured(4));
    }
    return names;
  };
  // A documented file with no members would match an empty live answer, so it must not be empty.
  ASSERT_FALSE(members(documented).empty());
  EXPECT_EQ(members(live), members(documented));
}

TEST_F(DeviceBusApiTest, BadInputIsAnsweredWithNamedErrorsAndNothingIsWritten) {
  const fs::path good = *home_ / "files" / "good.Json";
  ASSERT_EQ(Ctl({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("keyboard"),
                 QString::fromStdString(good.string())}).exit, 0);
  const fs::path notProfile = *home_ / "files" / "not-a-profile.Json";
  // Valid JSON without the fields of a profile.
  std::ofstream(notProfile) << "{\"hello\": 1}";
  const QString goodFile = QString::fromStdString(good.string());
  // A FIFO with no writer: an import that opened it as a file would wait for good.
  const fs::path fifo = *home_ / "files" / "fifo.Json";
  // Mode 0600 on a FIFO that nobody ever writes to; the import must refuse it instead of blocking
  // while reading it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const QString fifoFile = QString::fromStdString(fifo.string());
  // A target inside the engine's own data folder for the keyboard, where an export must be
  // refused.
  const QString dataFolder = QString::fromStdString((*home_ / "KALVEN Engine" / "keyboard" / "x.Json").string());
  const CtlRun dpi = Ctl({QStringLiteral("--json"), QStringLiteral("dpi"), QStringLiteral("mouse")});
  const QString active = QString::number(dpi.Json().value(QStringLiteral("active")).toInt());
  // One below the mouse's minimum, the first value that is too low.
  const QString belowLowest = QString::number(dpi.Json().value(QStringLiteral("minimum")).toInt() - 1);

  struct Case {
    QStringList args;
    int exit;
    const char* error;
  };
  // Exit 5 marks refused input and exit 4 an unknown device; each error must name its kind. The
  // name cases put the length limit between 64 and 65 characters.
  const Case cases[] = {
      {{"lighting", "keyboard", "99"}, 5, "OutOfRange"},
      {{"lighting", "keyboard", "0", "--brightness", "99"}, 5, "OutOfRange"},
      {{"lighting", "keyboard", "0", "--speed", "99"}, 5, "OutOfRange"},
      {{"lighting", "keyboard", "0", "--direction", "2"}, 5, "OutOfRange"},
      {{"lighting", "mousepad", "0", "--colour", "12345g"}, 5, "OutOfRange"},
      {{"lighting", "headset", "0", "--colour", "1234567"}, 5, "OutOfRange"},
      // A newline after six digits is not a colour (an end anchor alone would let it through).
      {{"lighting", "keyboard", "0", "--colour", "ff00ff\n"}, 5, "OutOfRange"},
      {{"dpi", "mouse", "0", belowLowest}, 5, "OutOfRange"},
      {{"dpi", "mouse", "0", "99999999"}, 5, "OutOfRange"},
      {{"dpi", "mouse", "7", "800"}, 5, "OutOfRange"},
      {{"dpi", "mouse", active, "--off"}, 5, "OutOfRange"},
      {{"dpi", "keyboard", "0", "800"}, 5, "NotSupported"},
      {{"profile", "import", "keyboard", goodFile, ""}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, "   "}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, QString(65, QLatin1Char('x'))}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, "../../escape"}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, "a/b"}, 5, "InvalidName"},
      // Control characters of C1 (NEL among them) and format characters, in and beyond the
      // first plane.
      {{"profile", "import", "keyboard", goodFile, QString::fromUtf8("next\u0085line")}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, QString::fromUtf8("c1\u009b31m")}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, QString::fromUtf8("rtl\u202egnp.exe")}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", goodFile, QString::fromUtf8("tag\U000E0041")}, 5, "InvalidName"},
      {{"profile", "import", "keyboard", fifoFile, "fine"}, 5, "InvalidFile"},
      {{"profile", "import", "keyboard", goodFile, "PROFILE1"}, 5, "NameTaken"},
      {{"profile", "import", "keyboard", QString::fromStdString(notProfile.string()), "fine"}, 5, "InvalidFile"},
      {{"profile", "import", "keyboard", "/no/such/file.Json", "fine"}, 5, "InvalidFile"},
      {{"profile", "export", "keyboard", dataFolder}, 5, "InvalidFile"},
      {{"profile", "export", "keyboard", "/no/such/folder/x.Json"}, 5, "InvalidFile"},
      {{"profile", "select", "keyboard", "no such profile"}, 5, "InvalidName"},
      {{"dpi", "keyboard"}, 5, "no DPI stages"},
      {{"info", "7"}, 4, "no device"},
      {{"info", "/org/kalven/Engine/devices/77"}, 4, "no device"},
  };
  const auto files = FolderContents(*home_ / "KALVEN Engine");
  std::map<ProductKind, std::vector<uint8_t>> memories;
  for (auto& [kind, d] : devices_) memories[kind] = Memory(kind);
  // Each case is run twice, plain and with --json, and both runs must give the same exit code.
  for (const Case& c : cases) {
    const CtlRun r = Ctl(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.error))) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    // With --json: the same exit code, nothing on standard output, the error as JSON on standard error.
    const CtlRun j = Ctl(QStringList{QStringLiteral("--json")} + c.args);
    EXPECT_EQ(j.exit, c.exit) << "--json " << c.args.join(' ').toStdString() << ": " << j.err.toStdString();
    EXPECT_EQ(j.out, QString()) << "--json " << c.args.join(' ').toStdString();
    const QJsonObject e = QJsonDocument::fromJson(j.err.toUtf8()).object();
    // toInt(-1) makes a missing "exit" key fail the check instead of reading as 0.
    EXPECT_EQ(e.value(QStringLiteral("exit")).toInt(-1), c.exit) << j.err.toStdString();
    EXPECT_TRUE(e.value(QStringLiteral("error")).toString().contains(QLatin1String(c.error))) << j.err.toStdString();
  }
  // Only checked once, after all the cases, so no refused call wrote a file or device memory.
  EXPECT_EQ(FolderContents(*home_ / "KALVEN Engine"), files);
  for (auto& [kind, d] : devices_) EXPECT_EQ(Memory(kind), memories[kind]) << d->Name();

  // A device that goes away: its object answers that it is gone, and writes nothing.
  CKestrovaUSBDevice* pad = Page(kTypeMousePad);
  ASSERT_NE(pad, nullptr);
  // An object made directly on the pad's model, outside the API's list, still points at that model
  // after the unplug, so its call shows how a device that is gone is answered.
  CDeviceBusObject detached(&pad->Model(), {});
  devices_[ProductKind::MousePad]->Unplug(LinkKind::Cable);
  // The unplug has been noticed once the channel reports closed.
  ASSERT_TRUE(WaitFor([&] { return !pad->Model().Channel().IsOpen(); }));
  EXPECT_EQ(detached.DoSetLighting(0, 1, -1, -1, QString()).error, QLatin1String(bus_error::kUnknownDevice));
  // The API drops the gone device's object, leaving three.
  EXPECT_TRUE(WaitFor([&] { return api_->Devices().size() == 3; }));
  EXPECT_EQ(Ctl({QStringLiteral("info"), QStringLiteral("mousepad")}).exit, 4);
  // Plugged back in and waited for, so that later tests in the suite find all four products again.
  ASSERT_TRUE(devices_[ProductKind::MousePad]->Plug(LinkKind::Cable));
  EXPECT_TRUE(WaitFor([&] { return api_->Devices().size() == 4; }));
}

// Runs after the suite above has released the engine's name.
TEST(KalvenctlAlone, SaysWhatToDoWhenTheEngineIsNotRunningOrThereIsNoBus) {
  // Exit 3 with a hint when nothing holds the engine's name on the bus.
  const CtlRun none = Ctl({QStringLiteral("list")});
  EXPECT_EQ(none.exit, 3);
  EXPECT_TRUE(none.err.contains(QLatin1String("not running"))) << none.err.toStdString();

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A bus address that points nowhere: connecting fails, which is reported with exit 3 and its own
  // message.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/kalven-bus"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KALVEN_CTL), {QStringLiteral("list")});
  // A blocking wait is fine here, since this process serves nothing the child needs.
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 3);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("no session bus")));
}

// Started in the tray: the API serves the products from their models with no page built for
// them, announces what changes on a device, and writes through the same operations.
TEST(BackgroundEngine, TheApiServesTheModelsAndAnnouncesChangesWithTheWindowNeverShown) {
  // This test uses its own root and home, apart from the suite's shared objects.
  sim::VirtualHidRoot root;
  ASSERT_TRUE(root.Valid());
  const TestHome home("busapi-bg", root.Path());
  std::vector<DeviceSlot> table;
  ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table, DeviceTablePath()));
  auto keyboard = PlugProduct(root, ProductKind::Keyboard, table, LinkKind::Cable);
  auto mouse = PlugProduct(root, ProductKind::Mouse, table, LinkKind::Receiver);
  ASSERT_TRUE(keyboard && mouse);
  {
    // Inside this block the API, window and engine bus are destroyed in reverse order at its end,
    // before the devices, home and root declared above it.
    CEngineBus engineBus;
    ASSERT_EQ(engineBus.Acquire(), CEngineBus::StartRole::First);
    CMainWnd window(nullptr);
    // The background start must be set before Create.
    window.SetStartInBackground(true);
    ASSERT_TRUE(window.Create());
    CDeviceBusApi api(window.Devices(), QDBusConnection::sessionBus());
    ASSERT_TRUE(api.Start());
    // Ready means two objects and, for each open model, a session with at least one read done and,
    // for a model with the power flag, a battery level that is no longer negative.
    auto readOnce = [&] {
      if (api.Devices().size() != 2) return false;
      for (CKestrovaDeviceModel* m : window.Devices().Devices()) {
        const CDeviceSession* session = window.Devices().SessionOf(*m);
        if (m->Channel().IsOpen() && (!session || session->ReadsDone() < 1)) return false;
        // A product with a battery has had its first power poll.
        if (m->Channel().IsOpen() && m->PowerFlag() && m->BatteryLevel() < 0) return false;
      }
      return true;
    };
    ASSERT_TRUE(WaitFor(readOnce, 30000));
    // What the models posted before they were read is delivered; from here on nothing changes.
    WaitFor([] { return false; }, 300);
    const int announcedAtRest = api.Announcements();

    const CtlRun dpi = Ctl({QStringLiteral("--json"), QStringLiteral("dpi"), QStringLiteral("mouse")});
    ASSERT_EQ(dpi.exit, 0) << dpi.err.toStdString();
    EXPECT_EQ(dpi.Json().value(QStringLiteral("stages")).toArray().size(), 5);
    const CtlRun profiles =
        Ctl({QStringLiteral("--json"), QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("keyboard")});
    ASSERT_EQ(profiles.exit, 0) << profiles.err.toStdString();
    // A fresh home gives the keyboard "profile1" as its current profile.
    EXPECT_EQ(profiles.Json().value(QStringLiteral("current")).toString(), QStringLiteral("profile1"));
    EXPECT_FALSE(window.isVisible() && !window.isMinimized()) << "the window was shown";
    // The API's answers came from the models alone, without building any page.
    EXPECT_TRUE(window.Pages().empty()) << "reading the API built a page";
    // Nothing is announced while nothing changes: the API does not look by itself.
    QThread::msleep(600);
    // The sleep lets anything that would be posted pile up, and processEvents then delivers it, so
    // an announcement made while idle would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(api.Announcements(), announcedAtRest);

    // The mouse changes its stage itself: announced without a page or a poll.
    QString path;
    for (const QDBusObjectPath& p : api.Devices())
      if (api.ObjectAt(p.path())->Kind() == QStringLiteral("mouse")) path = p.path();
    ASSERT_FALSE(path.isEmpty());
    QDBusConnection watcher = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bg-watcher"));
    ChangeSink sink;
    ASSERT_TRUE(watcher.connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("PropertiesChanged"), &sink, SLOT(Take(QDBusMessage))));
    const int active = dpi.Json().value(QStringLiteral("active")).toInt();
    // Stage 2 when stage 1 is active, and otherwise stage 1, so the change is always a real one.
    const int stage = active == 1 ? 2 : 1;
    ASSERT_TRUE(mouse->ChangeDpiStage(stage));
    EXPECT_TRUE(WaitFor([&] {
      for (const QVariantMap& m : sink.changes)
        if (m.value(QStringLiteral("ActiveDpiStage"), -1).toInt() == stage) return true;
      return false;
    }, 10000));
    EXPECT_TRUE(window.Pages().empty());
    // The charge of the mouse's power block, and a new charge is announced.
    const int charge = mouse->WithFirmware([](sim::DeviceFirmware& fw) { return int{fw.StatusArea()[0]}; });
    EXPECT_TRUE(WaitFor([&] { return api.ObjectAt(path)->Battery() == charge; }, 10000));
    // Lowers the charge by 20, for example from 80 to 60; the next power poll must announce the
    // new value.
    mouse->WithFirmware([&](sim::DeviceFirmware& fw) { fw.StatusArea()[0] = static_cast<uint8_t>(charge - 20); });
    EXPECT_TRUE(WaitFor([&] {
      for (const QVariantMap& m : sink.changes)
        if (m.value(QStringLiteral("Battery"), -1).toInt() == charge - 20) return true;
      return false;
    }, 15000)) << "the power poll runs every few seconds";
    QDBusConnection::disconnectFromBus(QStringLiteral("bg-watcher"));

    // A write reaches the device.
    const std::vector<uint8_t> before = keyboard->WithFirmware([](sim::DeviceFirmware& fw) { return fw.ConfigMemory(); });
    const CtlRun lit = Ctl({QStringLiteral("lighting"), QStringLiteral("keyboard"), QStringLiteral("2"),
                            QStringLiteral("--colour"), QStringLiteral("203040")});
    EXPECT_EQ(lit.exit, 0) << lit.err.toStdString();
    // The memory differs after the call, so the write reached the keyboard.
    EXPECT_NE(keyboard->WithFirmware([](sim::DeviceFirmware& fw) { return fw.ConfigMemory(); }), before);
    const CtlRun info = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("keyboard")});
    EXPECT_EQ(info.Json().value(QStringLiteral("colour")).toString(), QStringLiteral("203040"));
    // The window is shut down before the block ends, so its teardown runs while the devices still
    // exist.
    window.Shutdown();
  }
}

// A script calling in a loop: beyond its rate its calls are refused at once with the Busy
// error, without reaching the device, and another caller is served meanwhile.
TEST_F(DeviceBusApiTest, ACallerBeyondItsRateIsRefusedAsBusyAndOthersAreServed) {
  QString path;
  for (const QDBusObjectPath& p : api_->Devices())
    if (api_->ObjectAt(p.path())->Kind() == QStringLiteral("keyboard")) path = p.path();
  ASSERT_FALSE(path.isEmpty());
  // A named connection has its own unique name, so all 400 calls come from one sender, and
  // kalvenctl is a different sender.
  QDBusConnection flood = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood"));
  ASSERT_TRUE(flood.isConnected());
  const std::vector<uint8_t> before = Memory(ProductKind::Keyboard);
  constexpr int kCalls = 400;
  std::vector<QDBusPendingCall> calls;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    // The call goes to this process's own unique name, which serves the API; the profile names do
    // not exist, so any call let through answers InvalidName and writes nothing.
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), path,
                                                       QString::fromLatin1(kDeviceInterface), QStringLiteral("SelectProfile"));
    call << QStringLiteral("no such profile %1").arg(i);
    // All calls are sent without waiting, each with a 60 s time-out, so the bursts arrive faster
    // than the rate allows.
    calls.push_back(flood.asyncCall(call, 60000));
  }
  // Another caller meanwhile.
  const CtlRun other = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("keyboard")});
  EXPECT_EQ(other.exit, 0) << other.err.toStdString();
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
  }, 60000));
  // Seconds from the first call sent to the last answer received, the time in which calls could
  // have been let through.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int busy = 0, answered = 0;
  for (const QDBusPendingCall& c : calls) {
    const QString error = c.error().name();
    if (error == QString::fromLatin1(bus_error::kBusy)) ++busy;
    else if (error == QString::fromLatin1(bus_error::kInvalidName)) ++answered;
  }
  // Each call ends as either Busy or InvalidName; no call times out.
  EXPECT_EQ(busy + answered, kCalls);
  EXPECT_GT(busy, 0);
  // Calls let through cannot exceed the burst plus the rate multiplied by the elapsed time, plus
  // one for rounding; with the 3-and-2 gate tested below over 2.0 s, that is 3 + 4 + 1 = 8.
  EXPECT_LE(answered, kCallBurst + kCallsPerSecond * seconds + 1);
  EXPECT_EQ(Memory(ProductKind::Keyboard), before);
  QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
}

TEST_F(DeviceBusApiTest, OnAFullDiskImportAndLightingAnswerFailedWithTheReasonAndLeaveNoPhantom) {
  const QString source = QString::fromStdString((*home_ / "files" / "full-disk.Json").string());
  ASSERT_EQ(Ctl({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("keyboard"), source}).exit, 0);
  const QStringList listArgs = {QStringLiteral("--json"), QStringLiteral("profile"), QStringLiteral("list"),
                                QStringLiteral("keyboard")};
  const QJsonArray profiles = Ctl(listArgs).Json().value(QStringLiteral("profiles")).toArray();
  ASSERT_FALSE(profiles.isEmpty());
  const auto files = FolderContents(*home_ / "KALVEN Engine");
  const std::vector<uint8_t> memory = Memory(ProductKind::Keyboard);
  CtlRun imported, lit;
  {
    // The limit holds only inside this block; the calls after it run with space again.
    const testing::DiskLimit full(0);
    imported = Ctl({QStringLiteral("profile"), QStringLiteral("import"), QStringLiteral("keyboard"), source,
                    QStringLiteral("ro1")});
    lit = Ctl({QStringLiteral("lighting"), QStringLiteral("keyboard"), QStringLiteral("2"), QStringLiteral("--colour"),
               QStringLiteral("0a0b0c")});
  }
  // The expected reason is the system's own text for EFBIG, in the same locale as the engine's
  // message.
  const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
  EXPECT_EQ(imported.exit, 6) << imported.err.toStdString();
  EXPECT_TRUE(imported.err.contains(reason)) << imported.err.toStdString();
  EXPECT_EQ(lit.exit, 6) << lit.err.toStdString();
  EXPECT_TRUE(lit.err.contains(reason)) << lit.err.toStdString();
  // The keyboard took the lighting; the files hold what they held, and the list has no phantom.
  EXPECT_NE(Memory(ProductKind::Keyboard), memory);
  // The profile files are unchanged: the failed import left neither a new file nor a broken one
  // behind.
  EXPECT_EQ(FolderContents(*home_ / "KALVEN Engine"), files);
  EXPECT_EQ(Ctl(listArgs).Json().value(QStringLiteral("profiles")).toArray(), profiles);

  // Space returns: the same import is answered as done and adds one profile at the end.
  imported = Ctl({QStringLiteral("profile"), QStringLiteral("import"), QStringLiteral("keyboard"), source,
                  QStringLiteral("ro1")});
  EXPECT_EQ(imported.exit, 0) << imported.err.toStdString();
  QJsonArray expected = profiles;
  // The new profile is added as the last entry of the list.
  expected.append(QStringLiteral("ro1"));
  EXPECT_EQ(Ctl(listArgs).Json().value(QStringLiteral("profiles")).toArray(), expected);
}

TEST(CallGate, EachSenderHasItsBurstAndThenItsRate) {
  // Three calls in a burst, then two per second for each sender.
  CCallGate gate(3, 2);
  const auto t0 = CCallGate::Clock::time_point{} + std::chrono::hours(1);
  const QString a = QStringLiteral(":1.10"), b = QStringLiteral(":1.11");
  // Sender a uses up its three calls at t0, and a fourth at that same moment is refused.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(gate.Admit(a, t0)) << i;
  EXPECT_FALSE(gate.Admit(a, t0));
  EXPECT_TRUE(gate.Admit(b, t0)) << "another sender has a bucket of its own";
  // After 400 ms only 0.8 of a call has come back, so the call is refused; at 500 ms a whole call
  // is back and is let through, and another call at that same moment is refused again.
  EXPECT_FALSE(gate.Admit(a, t0 + std::chrono::milliseconds(400)));
  EXPECT_TRUE(gate.Admit(a, t0 + std::chrono::milliseconds(500)));
  EXPECT_FALSE(gate.Admit(a, t0 + std::chrono::milliseconds(500)));
  // A long pause refills the burst, not more.
  const auto later = t0 + std::chrono::minutes(5);
  // Five minutes would be worth 600 calls, but only the burst of three is restored.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(gate.Admit(a, later)) << i;
  EXPECT_FALSE(gate.Admit(a, later));
}

TEST(ProfileNames, RefusedNames) {
  const struct {
    QString name;
    bool fine;
  } cases[] = {
      {QStringLiteral("Game 1"), true},   {QStringLiteral("配置"), true},
      {QString(), false},                 {QStringLiteral(" "), false},
      {QString(64, QLatin1Char('a')), true}, {QString(65, QLatin1Char('a')), false},
      {QStringLiteral(".."), false},      {QStringLiteral(".hidden"), false},
      {QStringLiteral("a\\b"), false},    {QStringLiteral("tab\there"), false},
      {QStringLiteral("bidi\u202eexe"), false},
      // C1 controls, a format character beyond the first plane, a lone surrogate; a character
      // beyond the first plane that is neither is fine.
      {QString::fromUtf8("nel\u0085"), false}, {QString::fromUtf8("csi\u009b"), false},
      {QString::fromUtf8("tag\U000E0041"), false}, {QStringLiteral("x") + QChar(0xD800), false},
      {QString::fromUtf8("pad \U0001F3AE"), true},
  };
  // ProfileNameProblem returns an empty string for an accepted name and a reason for a refused
  // one; for example, 64 letters are accepted and 65 are refused.
  for (const auto& c : cases) EXPECT_EQ(ProfileNameProblem(c.name).isEmpty(), c.fine) << c.name.toStdString();
}

}  // namespace
}  // namespace kalven

#include "test_device_bus_api.moc"

int main(int argc, char** argv) {
  // The offscreen platform is the default, but a platform already set in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The app folder is always set to the source tree, overriding any value in the environment.
  setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
  QApplication app(argc, argv);
  // Closing a window during a test must not end the application, since the suite still needs its
  // event loop.
  QApplication::setQuitOnLastWindowClosed(false);
  kalven::RegisterProgramControls();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Drives lighting that spans devices: synchronised lighting, game effects and audio-reactive
 * lighting. Synchronise copies the current page's record to every open device in copy order and
 * gives sync_ a common effect, which its callbacks paint through a model list guarded by
 * modelsLock_. A game message replaces the current device's mode and keeps its own record in
 * beforeGame_ until OnGameRestore puts it back. Start launches the capture helper, and
 * StartAudioLink binds the bus to the helper's connection. OnAudioData feeds frames and blocks to
 * the first class-1 page.
 */
#include "app/lighting_feature.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

#include "devices/device_model.h"
#include "devices/ui/usb_device_page.h"
#include "lighting/light_packing.h"
#include "lighting/light_record.h"
#include "lighting/ui/light_control_ui.h"
#include "lighting/ui/music_wnd.h"
#include "platform/bus/engine_bus.h"
#include "platform/folders.h"
#include "platform/trace.h"
#include "shell/controls/basic_controls.h"
#include "shell/skin_window.h"

namespace kalven {
namespace {

constexpr char kSyncFeature[] = "lighting synchronisation";
constexpr char kAudioFeature[] = "audio-reactive lighting";
constexpr char kAudioFile[] = "AudioFile.json";

// Device classes of the kinds: receivers count as their product.
int ClassOf(int deviceType) {
  // Type 9 gives class 1 and type 6 gives class 2; every other type is its own class.
  switch (deviceType) {
    case 1:
    case 9: return 1;
    case 2:
    case 6: return 2;
    default: return deviceType;
  }
}

// Copy order puts class 1 first, then classes 2, 3 and 7. Every other class ranks last, and the
// stable sort keeps the host's page order within each rank.
int CopyRank(int deviceClass) {
  switch (deviceClass) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 7: return 3;
    default: return 4;
  }
}

LightInfo RecordOf(const CKestrovaDeviceModel& model) {
  return model.LightingRecord();
}

}  // namespace

CLightingFeature::CLightingFeature(Host host, CEngineBus* bus, QObject* parent)
    : QObject(parent), host_(std::move(host)), bus_(bus) {}

CLightingFeature::~CLightingFeature() { Stop(); }

void CLightingFeature::RegisterRoutes(CNotifyRoutes& routes) {
  using Kind = CNotifyRoutes::Kind;
  routes.AddExact(Kind::Click, QStringLiteral("deng_same_mode"), kSyncFeature, [this](const TNotifyUI&) {
    Synchronise();
    return true;
  });
  // Its check state is the click's business, not a lighting change of the editor.
  routes.AddExact(Kind::Other, QStringLiteral("deng_same_mode"), kSyncFeature, [](const TNotifyUI&) { return true; });
  auto audio = [this](const TNotifyUI& msg) { return HandleAudioControl(msg); };
  routes.AddExact(Kind::Click, QStringLiteral("music_setting_btn"), kAudioFeature, audio);
  routes.AddExact(Kind::Click, QStringLiteral("close_bkcolor_btn"), kAudioFeature, audio);
  routes.AddPrefix(Kind::Click, QStringLiteral("audiocolor_option_"), kAudioFeature, audio);
  routes.AddPrefix(Kind::Click, QStringLiteral("audio_"), kAudioFeature, audio);
  routes.AddExact(Kind::Click, QStringLiteral("deng_7audiocolor_check"), kAudioFeature, audio);
  // Other notifications of the audio controls reach the same handler, which returns true for those
  // it has no use for.
  for (const char* prefix : {"deng_audio", "audio_", "R_light_", "G_light_", "B_light_"})
    routes.AddPrefix(Kind::Other, QString::fromLatin1(prefix), kAudioFeature, audio);
}

// ---- start and stop

void CLightingFeature::Start() {
  // The first callback reports whether any synchronised model has an open channel. The second
  // paints every light of each synchronised model with the packed colour and level. Both take
  // modelsLock_, which RefreshSyncModels also holds while it replaces the list.
  sync_.Start({[this] {
                 std::lock_guard<std::mutex> g(modelsLock_);
                 return std::any_of(syncModels_.begin(), syncModels_.end(), [](CKestrovaDeviceModel* m) {
                   return m->Synchronised() && m->Channel().IsOpen();
                 });
               },
               [this](uint32_t packed) {
                 std::lock_guard<std::mutex> g(modelsLock_);
                 const effects::Rgb colour{PackedRed(packed), PackedGreen(packed), PackedBlue(packed)};
                 for (CKestrovaDeviceModel* m : syncModels_) {
                   if (!m->Synchronised()) continue;
                   for (int i = 0; i < m->LightCount(); ++i) m->SetLedState(i, colour, PackedLevel(packed), 0);
                 }
               }});
  const std::filesystem::path user = UserDataRoot() / kAudioFile;
  const std::filesystem::path defaults = AppFolder() / "DefaultData" / kAudioFile;
  audioDevice_ = LoadAudioDevice(user, defaults);
  audio_ = AudioLightInfoFromJson(audioDevice_);
  SendStyleColour();
  // The helper is started with the program, so that it is there when the link is made.
  const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(kCaptureProgram);
  // A helper next to the program's executable is preferred; otherwise it is searched for on PATH.
  // An empty result means no helper is started.
  QString program = QFileInfo(beside).isExecutable() ? beside : QStandardPaths::findExecutable(QString::fromLatin1(kCaptureProgram));
  // The helper is started only when the bus is serving, and setting the environment variable
  // checked here turns it off.
  if (bus_ && bus_->Serving() && !program.isEmpty() && !qEnvironmentVariableIsSet("KALVEN_NO_CAPTURE_HELPER")) {
    auto* p = new QProcess(this);
    // The helper's standard error goes to this program's, so its messages show along with the
    // engine's own.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, {QStringLiteral("--engine-child")});
    helper_ = p;
    TraceF("capture helper %s started", qUtf8Printable(program));
  }
}

void CLightingFeature::Stop() {
  sync_.Stop();
  if (linked_) {
    SendLinkCommands({2, 4, 5});
    linked_ = false;
    if (bus_) bus_->SetAudioSender(QString());
  }
  if (helper_) {
    helper_->terminate();
    // terminate gives the helper a second to end before it is killed. A further half second lets
    // the process be reaped before the QProcess is deleted.
    if (!helper_->waitForFinished(1000)) helper_->kill();
    helper_->waitForFinished(500);
    delete helper_.data();
  }
}

// ---- synchronisation

std::vector<CKestrovaUSBDevice*> CLightingFeature::PagesInCopyOrder() const {
  std::vector<CKestrovaUSBDevice*> pages = host_.pages ? host_.pages() : std::vector<CKestrovaUSBDevice*>{};
  std::stable_sort(pages.begin(), pages.end(), [](CKestrovaUSBDevice* a, CKestrovaUSBDevice* b) {
    return CopyRank(ClassOf(a->Model().DeviceTypeValue())) < CopyRank(ClassOf(b->Model().DeviceTypeValue()));
  });
  return pages;
}

void CLightingFeature::RefreshSyncModels() {
  std::vector<CKestrovaDeviceModel*> models;
  // Every page's model is listed, including those whose channel is closed; the callbacks check
  // each model's state themselves.
  for (CKestrovaUSBDevice* page : PagesInCopyOrder()) models.push_back(&page->Model());
  std::lock_guard<std::mutex> g(modelsLock_);
  syncModels_ = std::move(models);
}

void CLightingFeature::SetAvailability(int connectedOptions) {
  // With fewer than two connected options, every editor's same-mode switch is turned off and every
  // model leaves synchronisation.
  const bool available = connectedOptions >= 2;
  for (CKestrovaUSBDevice* page : PagesInCopyOrder()) {
    if (auto* editor = page->findChild<CLightControlUI*>()) editor->SetSameModeAvailable(available);
    if (!available) page->Model().SetSynchronised(false);
  }
  // A device came or went: a synchronised one whose channel opened again takes the common
  // animation, which waits for this rather than looking on a timer.
  sync_.Wake();
}

void CLightingFeature::ApplyRecord(CKestrovaUSBDevice* page, const LightInfo& info) {
  CKestrovaDeviceModel& m = page->Model();
  auto* editor = page->findChild<CLightControlUI*>();
  if (editor) editor->SetLightInfo(PackLightInfo(info));
  // The whole record first, so bytes 8-13 are the new ones when the page applies the editor's;
  // a device that does not take it keeps the record it had, and its editor shows that.
  const LightInfo held = m.LightingRecord();
  const LightRecordWords w = RecordWords(info);
  m.SetEffectColour(w[0], w[1], w[2], w[3]);
  // A result of 1 means the page applied the record. Any other result puts the held record back on
  // the model and in the editor.
  if (page->ApplyLightingFromEditor() == 1) return;
  const LightRecordWords back = RecordWords(held);
  m.SetEffectColour(back[0], back[1], back[2], back[3]);
  if (editor) editor->SetLightInfo(PackLightInfo(held));
}

void CLightingFeature::Synchronise() {
  CKestrovaUSBDevice* current = host_.currentPage ? host_.currentPage() : nullptr;
  if (!current) return;
  // The current page is the source. Its class chooses the common effect only for classes 1, 2, 3
  // and 7, and a mode with no common effect returns before anything is changed.
  const LightInfo source = RecordOf(current->Model());
  const int sourceClass = ClassOf(current->Model().DeviceTypeValue());
  // A source of any other class keeps the effect sync_ already had and passes on only brightness,
  // speed, direction and colours.
  SyncCommonEffect common = sync_.CommonEffect();
  if (sourceClass == 1 || sourceClass == 2 || sourceClass == 3 || sourceClass == 7) {
    const auto effect = SyncEffectOfMode(sourceClass, source.mode);
    if (!effect) return;
    common.effect = *effect;
  }
  common.brightness = source.brightness;
  common.speed = source.speed;
  common.direction = source.direction;
  common.colourful = source.colourful;
  common.red = source.red;
  common.green = source.green;
  common.blue = source.blue;
  sync_.SetCommonEffect(common);
  // The model list is refreshed before the pages change, so the callbacks see every page in copy
  // order.
  RefreshSyncModels();
  for (CKestrovaUSBDevice* page : PagesInCopyOrder()) {
    CKestrovaDeviceModel& m = page->Model();
    if (!m.Channel().IsOpen()) continue;
    m.SetSynchronised(true);
    LightInfo record = source;
    // Each device gets the source record, with its own class's mode for the common effect. When
    // its class has no such mode, the source's mode is kept as it is.
    if (const auto mode = SyncModeOfEffect(ClassOf(m.DeviceTypeValue()), common.effect)) record.mode = *mode;
    ApplyRecord(page, record);
  }
  // Wakes sync_ so the common animation starts now rather than waiting.
  sync_.Wake();
}

// ---- game effects

void CLightingFeature::OnGameMessage(int w, int mode) {
  // Only w values from 0 to 2 are taken; any other is ignored.
  if (w < 0 || w > 2) return;
  CKestrovaUSBDevice* page = host_.currentPage ? host_.currentPage() : nullptr;
  if (!page) return;
  auto* modes = page->findChild<QComboBox*>(QStringLiteral("light_combo_modeSelect"));
  // A mode the device does not list would be written as garbage, and one its list hides (the
  // host-controlled placeholder) is no effect the user could even choose: refused with a trace.
  const LightModeList* list = page->Model().LightingModes();
  const bool hidden = list && mode >= 0 && mode < static_cast<int>(list->modes.size()) &&
                      !list->modes[static_cast<size_t>(mode)].visible;
  // Mode 12 on a page whose combo lists 10 modes is refused. On a page without the combo, only the
  // 0-255 range and the hidden flag are checked.
  if (mode < 0 || mode > 255 || (modes && mode >= modes->count()) || hidden) {
    TraceF("game effect: mode %d is not one of the device's %d modes; nothing changed", mode, modes ? modes->count() : 0);
    return;
  }
  page->Model().SetSynchronised(false);
  LightInfo info = RecordOf(page->Model());
  // The first message of a game keeps the user's own lighting; the ones after it, while the
  // effect still shows, would otherwise keep the game's mode as the one to come back to.
  const LightInfo own = beforeGame_.try_emplace(&page->Model(), info).first->second;
  // For w 0 the mode to come back to is the user's own, except that 0, or anything above 20,
  // becomes 1.
  if (w == 0) info.oldLedMode = (own.mode == 0 || own.mode > 20) ? 1 : own.mode;
  info.mode = static_cast<uint8_t>(mode);
  ApplyRecord(page, info);
}

void CLightingFeature::OnGameRestore() {
  std::vector<CKestrovaUSBDevice*> pages = host_.pages ? host_.pages() : std::vector<CKestrovaUSBDevice*>{};
  // The devices a game effect was shown on get the user's lighting back, whichever is shown
  // now. A message that was refused showed nothing, and nothing is changed for it.
  for (CKestrovaUSBDevice* page : pages) {
    // An unbound page is not restored, and the clear below drops its entry.
    if (!page->IsBound()) continue;
    auto held = beforeGame_.find(&page->Model());
    if (held == beforeGame_.end()) continue;
    page->Model().SetSynchronised(false);
    LightInfo info = RecordOf(page->Model());
    // Only the mode and the mode to come back to are restored; colours and the other fields stay
    // as the device has them now.
    info.mode = held->second.mode;
    info.oldLedMode = held->second.oldLedMode;
    ApplyRecord(page, info);
  }
  beforeGame_.clear();
}

// ---- audio

void CLightingFeature::SendLinkCommands(std::initializer_list<int> commands) {
  if (!bus_) return;
  for (int c : commands) bus_->SendAudioCaptureCommand(c, 0);
}

void CLightingFeature::StartAudioLink() {
  // Returns at once when there is no bus, the bus is not serving or a link already exists.
  if (!bus_ || !bus_->Serving() || linked_) return;
  QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
  const QString service = QString::fromLatin1(kCaptureService);
  auto link = [this, names, service] {
    // The link is with the connection owning the name now; a later owner is not the helper.
    const QString owner = names ? names->serviceOwner(service).value() : QString();
    // With no owner nothing is linked and linked_ stays false.
    if (owner.isEmpty()) return;
    bus_->SetAudioSender(owner);
    linked_ = true;
    Trace("audio capture link made");
    SendLinkCommands({0, 3, 1});
    SendStyleColour();
  };
  // When the name is already registered, the link is made at once.
  if (names && names->isServiceRegistered(service).value()) {
    link();
    return;
  }
  // The helper this program started may still be coming up: it is the one looked up now, so
  // it is waited for; one started later by anyone else is not used until the next start.
  if (!helper_ || helper_->state() == QProcess::NotRunning || waitingForHelper_) return;
  // waitingForHelper_ stops repeated calls from creating more than one watcher before the helper
  // registers.
  waitingForHelper_ = true;
  auto* watcher = new QDBusServiceWatcher(service, QDBusConnection::sessionBus(),
                                          QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this, watcher, link] {
    // The watcher is deleted after the first registration. link() looks the owner up again, and
    // linked_ is tested in case the link was made in the meantime.
    watcher->deleteLater();
    waitingForHelper_ = false;
    if (!linked_) link();
  });
}

void CLightingFeature::SendStyleColour() {
  if (!bus_ || !linked_) return;
  // Sent only while linked. Both making the link and SetAudioStyles call this, so the helper
  // receives the current styles.
  const auto block = AudioStyleColourBlock(audio_);
  bus_->SendAudioStyleColour(QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
}

void CLightingFeature::SetAudioStyles(const AudioLightInfo& info) {
  audio_ = info;
  SendStyleColour();
  // The styles are sent first, then written into the loaded document and stored in the user's
  // file. A failed store is only traced.
  AudioLightInfoToJson(audio_, audioDevice_);
  if (StoreAudioDevice(UserDataRoot() / kAudioFile, audioDevice_) != 0) Trace("audio styles not written");
}

CKestrovaUSBDevice* CLightingFeature::FirstKeyboardPage() const {
  for (CKestrovaUSBDevice* page : PagesInCopyOrder())
    if (ClassOf(page->Model().DeviceTypeValue()) == 1) return page;
  return nullptr;
}

void CLightingFeature::OnAudioData(int kind, const QByteArray& data) {
  if (data.isEmpty()) return;
  if (kind == 1) {
    // A frame must carry at least kAudioFrameValues int32 values and fit within the frame area;
    // bytes past the values are ignored. Each refusal increments refused_.
    if (static_cast<size_t>(data.size()) < kAudioFrameValues * 4 || static_cast<size_t>(data.size()) > kAudioFrameAreaBytes) {
      ++refused_;
      TraceF("audio frame of %lld bytes refused (a frame is %zu bytes)", static_cast<long long>(data.size()),
             kAudioFrameValues * 4);
      return;
    }
    std::array<int32_t, kAudioFrameValues> frame{};
    // memcpy copies the values without needing any alignment of the byte array's data.
    std::memcpy(frame.data(), data.constData(), kAudioFrameValues * 4);
    // When AddFrame returns false, nothing is fed to the keyboard for this frame.
    if (!levels_.AddFrame(frame)) return;
    if (CKestrovaUSBDevice* kb = FirstKeyboardPage())
      kb->Model().FeedAudioLevels(levels_.Levels().data(), static_cast<int>(kAudioFrameValues));
  } else if (kind == 2) {
    if (static_cast<size_t>(data.size()) < kAudioBlockUsedBytes || static_cast<size_t>(data.size()) > kAudioBlockAreaBytes) {
      ++refused_;
      TraceF("audio block of %lld bytes refused", static_cast<long long>(data.size()));
      return;
    }
    int32_t bands[kAudioBlockUsedBytes];
    // Each byte is read as unsigned, so 0xFF gives 255 rather than -1.
    for (size_t i = 0; i < kAudioBlockUsedBytes; ++i) bands[i] = static_cast<uint8_t>(data[static_cast<qsizetype>(i)]);
    if (CKestrovaUSBDevice* kb = FirstKeyboardPage()) kb->Model().FeedAudioBands(bands, static_cast<int>(kAudioBlockUsedBytes));
  } else {
    ++refused_;
    TraceF("audio data of unknown kind %d refused", kind);
  }
}

void CLightingFeature::OpenMusicWnd() {
  QWidget* parent = host_.window ? host_.window() : nullptr;
  auto* owner = qobject_cast<CSkinWindow*>(parent);
  // The window is scaled to the owning skin window's DPI, or to 96 when there is none.
  MusicWnd wnd(audio_, owner ? owner->GetDPI() : 96, parent);
  if (!wnd.Create()) {
    Trace("music.ui not built: the audio styles cannot be edited");
    return;
  }
  wnd.CenterWindow();
  // Only a ShowModal result of 1 applies the edited styles; any other result discards them.
  if (wnd.ShowModal() == 1) SetAudioStyles(wnd.Info());
}

bool CLightingFeature::HandleAudioControl(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  if (msg.sType == QStringLiteral("click") && name.compare(QStringLiteral("music_setting_btn"), Qt::CaseInsensitive) == 0) {
    OpenMusicWnd();
    return true;
  }
  // Notifications of these sliders return true whether or not anything is sent. Only a slider's
  // value change, while linked, reaches the helper.
  const int command = name.startsWith(QLatin1StringView("R_light_"))   ? 6
                      : name.startsWith(QLatin1StringView("G_light_")) ? 7
                      : name.startsWith(QLatin1StringView("B_light_")) ? 8
                                                                        : 0;
  if (command) {
    auto* slider = qobject_cast<QAbstractSlider*>(msg.pSender.data());
    if (slider && linked_ && bus_ && msg.sType == QStringLiteral("valuechanged"))
      bus_->SendAudioCaptureCommand(command, slider->value());
    return true;
  }
  // Every other notification concerns the current device's own audio colours.
  return ChangeDeviceAudioColours(msg);
}

bool CLightingFeature::ChangeDeviceAudioColours(const TNotifyUI& msg) {
  const QString name = msg.SenderName();
  const QString type = msg.sType;
  const bool click = type == QStringLiteral("click");
  enum class Take { Preset, Palette, Edit, NoBackground, Choice } take;
  int component = -1;
  if (click && name.startsWith(QLatin1StringView("audiocolor_option_"))) {
    take = Take::Preset;
  } else if (type == QStringLiteral("colorchanged") && name == QStringLiteral("deng_audioColor_Pallet")) {
    take = Take::Palette;
  } else if (type == QStringLiteral("killfocus") && name.startsWith(QLatin1StringView("deng_audioedit_"))) {
    take = Take::Edit;
    // The name's last letter picks the component: a name ending in G gives 1, the green byte. Any
    // other ending returns without a change.
    component = QStringLiteral("RGB").indexOf(name.back());
    if (component < 0) return true;
  } else if (click && name.compare(QStringLiteral("Close_bkColor_btn"), Qt::CaseInsensitive) == 0) {
    take = Take::NoBackground;
  } else if (click && (name == QStringLiteral("audio_BkColor_check") || name == QStringLiteral("audio_FgColor_check") ||
                       name == QStringLiteral("deng_7audiocolor_check"))) {
    take = Take::Choice;
  } else {
    // Other notifications of these controls (a check's state, an edit's text) change nothing.
    return true;
  }
  CKestrovaUSBDevice* page = host_.currentPage ? host_.currentPage() : nullptr;
  if (!page) return true;
  if (!page->Model().HasAudioColours()) {
    TraceF("%s: the %s keeps no audio colours", qUtf8Printable(name), page->Model().BaseName().c_str());
    return true;
  }
  auto* editor = page->findChild<CLightControlUI*>();
  if (take == Take::Choice && editor) editor->TakeAudioColourChoice(msg);

  AudioLightRecord r = page->GetAudioStyle();
  // A nonzero colourType means the foreground colour is edited; otherwise it is the background.
  const bool fore = r.colourType != 0;
  auto put = [&r, fore](QRgb rgb) {
    // The three bytes are written through a pointer to the red one, which relies on each colour's
    // red, green and blue fields following one another.
    uint8_t* c = fore ? &r.fgRed : &r.bkRed;
    c[0] = static_cast<uint8_t>(qRed(rgb));
    c[1] = static_cast<uint8_t>(qGreen(rgb));
    c[2] = static_cast<uint8_t>(qBlue(rgb));
  };
  switch (take) {
    case Take::Preset: {
      const QColor colour(msg.pSender ? msg.pSender->property("bkcolor").toString() : QString());
      if (!colour.isValid()) return true;
      put(colour.rgb());
      // Picking a preset foreground colour clears sevenColour; a background preset leaves it as it
      // is.
      if (fore) r.sevenColour = 0;
      break;
    }
    case Take::Palette: {
      auto* palette = qobject_cast<CColorPaletteUI*>(msg.pSender.data());
      if (!palette) return true;
      put(palette->GetSelectColor());
      break;
    }
    case Take::Edit: {
      auto* edit = qobject_cast<QLineEdit*>(msg.pSender.data());
      if (!edit) return true;
      uint8_t* c = fore ? &r.fgRed : &r.bkRed;
      c[component] = ColourByteOfText(edit->text());
      if (fore) r.sevenColour = 0;
      break;
    }
    case Take::NoBackground:
      r.bkRed = r.bkGreen = r.bkBlue = 0;
      break;
    case Take::Choice:
      break;
  }
  // Every accepted change writes the style back, commits and refreshes the page, including a check
  // choice that left r as it was.
  page->SetAudioStyle(r);
  page->Model().Commit();
  page->Model().RefreshPage();
  return true;
}

}  // namespace kalven

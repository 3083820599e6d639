/*
 * Publishes each connected device model as a bus object whose read-only properties are read live
 * from the model and whose scriptable slots change it. Every slot first passes the shared
 * per-sender call gate, then runs a matching Do* operation that checks all of its inputs before
 * any write and returns a BusResult; Answer turns a failed result into a bus error reply.
 * CDeviceBusApi owns those objects, numbering them by model and registering or dropping them in
 * Refresh. Refresh runs once on Start and afterwards only when queued by manager or link changes.
 * Setting events diff each object's property snapshot against the last one and send only the keys
 * that differ as PropertiesChanged.
 */
#include "bus/device_bus_api.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "devices/device_manager.h"
#include "devices/device_session.h"
#include "lighting/light_record.h"
#include "platform/folders.h"
#include "platform/safe_file.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"

namespace kalven {
namespace fs = std::filesystem;

namespace {

// Builds a failed BusResult from one of the bus_error names and a message for the caller.
BusResult Error(const char* name, const QString& message) { return BusResult{QString::fromLatin1(name), message}; }

// True when `inner` lies in `folder` (or is it), comparing the paths without symbolic links.
bool Inside(const fs::path& inner, const fs::path& folder) {
  // Both paths are resolved with weakly_canonical, so symbolic links in their existing parts are
  // followed before comparing.
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  // A target whose path cannot be resolved counts as inside, so every caller refuses it.
  if (ec) return true;
  const fs::path b = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto ai = a.begin();
  // Walks the folder's components in step with the target's; the folder must be a leading part of
  // the target, e.g. /home/u/.config/kalven against /home/u/.config/kalven/a.json gives true,
  // against /home/u/.configx gives false.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    // An empty component comes from a trailing separator in the folder and is skipped.
    if (bi->empty()) continue;
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Why the model's profile could not keep a change the device took, for the error's text.
QString SaveProblemOf(CKestrovaDeviceModel* model) {
  const CBasicProfiledata* profile = model ? model->ProfileData() : nullptr;
  const std::string problem = profile ? profile->LastSaveProblem() : std::string();
  // Falls back to a generic phrase when there is no model or profile, or the profile recorded no
  // reason.
  return problem.empty() ? QStringLiteral("the profile could not be saved") : QString::fromStdString(problem);
}

}  // namespace

// Checks run in order, and the first that fails gives the answer. Only emptiness is judged on the
// trimmed name; the length limit counts UTF-16 units of the name as given.
QString ProfileNameProblem(const QString& name) {
  if (name.trimmed().isEmpty()) return QStringLiteral("the profile name is empty");
  if (name.size() > kMaxProfileNameLength)
    return QStringLiteral("the profile name is longer than %1 characters").arg(kMaxProfileNameLength);
  // Profile files are named by identifier, yet a name that reads as a path is refused outright.
  if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
    return QStringLiteral("the profile name \"%1\" may not start with a dot or contain / or \\").arg(name);
  // A lone surrogate cannot be stored as UTF-8 at all.
  if (!name.isValidUtf16()) return QStringLiteral("the profile name is not valid text");
  // Every control character (C0, DEL and C1, U+0085 among them) and every format character
  // (bidirectional overrides, zero-width characters, tags beyond the first plane), taken by
  // code point so that a character outside the first plane is seen whole.
  for (const char32_t u : name.toUcs4()) {
    const QChar::Category category = QChar::category(u);
    // The code point goes into the message as at least four lowercase hex digits, e.g. a
    // right-to-left override gives "U+202e" and U+0085 gives "U+0085".
    if (category == QChar::Other_Control || category == QChar::Other_Format)
      return QStringLiteral("the profile name contains a control or format character (U+%1)")
          .arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

CDeviceBusObject::CDeviceBusObject(CKestrovaDeviceModel* model, CCallGate* gate, QObject* parent)
    : QObject(parent), model_(model), gate_(gate) {}

bool CDeviceBusObject::Admitted() {
  // Calls made inside the program, and every call when there is no gate, are never limited. Bus
  // callers are counted by the sender's bus name, so each connection has its own bucket.
  if (!gate_ || !calledFromDBus() || gate_->Admit(message().service())) return true;
  sendErrorReply(QString::fromLatin1(bus_error::kBusy),
                 QStringLiteral("too many calls: at most %1 a second, after a first %2")
                     .arg(kCallsPerSecond)
                     .arg(kCallBurst));
  return false;
}

// Answers false once Forget cleared the model or the device's channel closed; each operation
// checks this first and answers UnknownDevice through Gone.
bool CDeviceBusObject::Connected() const { return model_ && model_->Channel().IsOpen(); }


BusResult CDeviceBusObject::Gone() const {
  return Error(bus_error::kUnknownDevice, QStringLiteral("the device is no longer connected"));
}

QVariantMap CDeviceBusObject::Snapshot() const {
  QVariantMap m;
  const QMetaObject* meta = metaObject();
  // Starting at propertyOffset skips QObject's own properties, so the map holds only the device
  // interface's properties, each read through its READ getter.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    m.insert(QString::fromLatin1(p.name()), p.read(this));
  }
  return m;
}

QString CDeviceBusObject::Kind() const {
  if (!model_) return {};
  switch (model_->DeviceTypeValue()) {
    case kTypeKeyboard: return QStringLiteral("keyboard");
    case kTypeMouse: return QStringLiteral("mouse");
    case kTypeMousePad: return QStringLiteral("mousepad");
    case kTypeHeadset: return QStringLiteral("headset");
    default: return QStringLiteral("unknown");
  }
}

QString CDeviceBusObject::Name() const {
  if (!model_) return {};
  // The product's own name; the program's internal page and file names are not for users.
  const QString shown = QString::fromLatin1(ProductDisplayName(model_->Identity().kind));
  if (!shown.isEmpty()) return shown;
  const std::string& base = model_->BaseName();
  return QString::fromStdString(base.empty() ? model_->PageName() : base);
}

uint CDeviceBusObject::VendorId() const { return model_ ? model_->Identity().vendorId : 0; }
uint CDeviceBusObject::ProductId() const { return model_ ? model_->Identity().productId : 0; }

QString CDeviceBusObject::Link() const {
  if (!model_) return {};
  return model_->Channel().IsReceiverMode() ? QStringLiteral("receiver") : QStringLiteral("cable");
}

// The charge of the last power block the device gave; -1 for a device without one or before it.
int CDeviceBusObject::Battery() const { return model_ ? model_->BatteryLevel() : -1; }

QStringList CDeviceBusObject::Profiles() const {
  QStringList names;
  if (model_ && model_->ProfileData())
    for (const std::string& n : model_->Profiles().Names()) names << QString::fromStdString(n);
  return names;
}

QString CDeviceBusObject::CurrentProfile() const {
  // Empty when the device keeps no profiles, when no profile file is selected, or when the
  // selected index falls outside the list of names.
  if (!model_ || !model_->ProfileData()) return {};
  const CProfileList& list = model_->Profiles();
  if (list.GetSelectedProfilePath().empty()) return {};
  const int selected = list.GetSelectedIndex();
  const std::vector<std::string>& names = list.Names();
  return selected >= 0 && static_cast<size_t>(selected) < names.size() ? QString::fromStdString(names[static_cast<size_t>(selected)])
                                                                        : QString();
}

namespace {
// The modes of a product that lights itself, once they were read; null otherwise.
const LightModeList* ModesOf(const CKestrovaDeviceModel* model) {
  const LightModeList* modes = model ? model->LightingModes() : nullptr;
  // An empty mode list counts as no lighting, so every lighting getter and DoSetLighting treat it
  // as absent.
  return modes && !modes->modes.empty() ? modes : nullptr;
}
}  // namespace

int CDeviceBusObject::LightingModeCount() const {
  const LightModeList* modes = ModesOf(model_);
  return modes ? static_cast<int>(modes->modes.size()) : 0;
}

// Without lighting these getters answer -1, and the maxima and mode count answer 0, so a caller
// can tell no lighting from a value of zero.
int CDeviceBusObject::LightingMode() const { return ModesOf(model_) ? model_->LightingRecord().mode : -1; }
int CDeviceBusObject::Brightness() const { return ModesOf(model_) ? model_->LightingRecord().brightness : -1; }
int CDeviceBusObject::BrightnessMaximum() const {
  const LightModeList* modes = ModesOf(model_);
  return modes ? modes->brightnessMaximum : 0;
}
int CDeviceBusObject::Speed() const { return ModesOf(model_) ? model_->LightingRecord().speed : -1; }
int CDeviceBusObject::SpeedMaximum() const {
  const LightModeList* modes = ModesOf(model_);
  return modes ? modes->speedMaximum : 0;
}
int CDeviceBusObject::Direction() const { return ModesOf(model_) ? model_->LightingRecord().direction : -1; }

QString CDeviceBusObject::Colour() const {
  if (!ModesOf(model_)) return {};
  const LightInfo info = model_->LightingRecord();
  // Two lowercase hex digits per channel with no '#': red 255, green 16, blue 0 gives "ff1000",
  // the same form SetLighting accepts.
  return QStringLiteral("%1%2%3")
      .arg(info.red, 2, 16, QLatin1Char('0'))
      .arg(info.green, 2, 16, QLatin1Char('0'))
      .arg(info.blue, 2, 16, QLatin1Char('0'));
}

QList<uint> CDeviceBusObject::DpiStages() const {
  QList<uint> dpi;
  DpiStagesView view;
  // Each stored position is turned into DPI through the device's scale; an empty list means the
  // model reports no DPI stages.
  if (model_ && model_->GetDpiStages(view))
    for (int p : view.positions) dpi << static_cast<uint>(DpiOfPosition(view.scale, p));
  return dpi;
}

QList<bool> CDeviceBusObject::DpiStagesEnabled() const {
  QList<bool> on;
  DpiStagesView view;
  if (model_ && model_->GetDpiStages(view))
    for (bool e : view.enabled) on << e;
  return on;
}

int CDeviceBusObject::ActiveDpiStage() const {
  DpiStagesView view;
  return model_ && model_->GetDpiStages(view) ? view.active : -1;
}

uint CDeviceBusObject::DpiMinimum() const {
  DpiStagesView view;
  // 0 means unknown: no stages, or a scale the mouse has not reported yet. Position 0 is the
  // lowest step and scale.steps the highest.
  if (!model_ || !model_->GetDpiStages(view) || !view.scale.Known()) return 0;
  return static_cast<uint>(DpiOfPosition(view.scale, 0));
}

uint CDeviceBusObject::DpiMaximum() const {
  DpiStagesView view;
  if (!model_ || !model_->GetDpiStages(view) || !view.scale.Known()) return 0;
  return static_cast<uint>(DpiOfPosition(view.scale, view.scale.steps));
}

// ---------------------------------------------------------------------------------------------

BusResult CDeviceBusObject::DoSetLighting(int mode, int brightness, int speed, int direction, const QString& colour) {
  if (!Connected()) return Gone();
  const LightModeList* modes = ModesOf(model_);
  if (!modes) return Error(bus_error::kNotSupported, QStringLiteral("this device has no lighting"));
  // Starts from the current record, so every field left at its keep value (negative, or an empty
  // colour) is written back unchanged.
  LightInfo info = model_->LightingRecord();
  const int count = static_cast<int>(modes->modes.size());
  if (mode >= 0) {
    // A mode the list marks as hidden is refused like one beyond the count, though the message
    // gives the full range 0 to count-1.
    if (mode >= count || !modes->modes[static_cast<size_t>(mode)].visible)
      return Error(bus_error::kOutOfRange,
                   QStringLiteral("lighting mode %1 is not one of this device's modes (0-%2)").arg(mode).arg(count - 1));
    info.mode = static_cast<uint8_t>(mode);
  }
  if (brightness >= 0) {
    if (brightness > modes->brightnessMaximum)
      return Error(bus_error::kOutOfRange,
                   QStringLiteral("brightness %1 is outside 0-%2").arg(brightness).arg(modes->brightnessMaximum));
    info.brightness = static_cast<uint8_t>(brightness);
  }
  if (speed >= 0) {
    if (speed > modes->speedMaximum)
      return Error(bus_error::kOutOfRange, QStringLiteral("speed %1 is outside 0-%2").arg(speed).arg(modes->speedMaximum));
    info.speed = static_cast<uint8_t>(speed);
  }
  if (direction >= 0) {
    if (direction > 1) return Error(bus_error::kOutOfRange, QStringLiteral("direction %1 is not 0 or 1").arg(direction));
    info.direction = static_cast<uint8_t>(direction);
  }
  if (!colour.isEmpty()) {
    // Anchored at the very ends: "$" alone would also match before a final newline.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("#?[0-9A-Fa-f]{6}")));
    // The pattern admits an optional '#' and exactly six hex digits, so the last six characters
    // are always the digits: "#FF8000" gives 0xFF8000, red 255, green 128, blue 0.
    if (!hex.match(colour).hasMatch())
      return Error(bus_error::kOutOfRange, QStringLiteral("colour \"%1\" is not six hexadecimal digits RRGGBB").arg(colour));
    const uint rgb = QStringView(colour).right(6).toUInt(nullptr, 16);
    // A colour of its own replaces the seven-colour cycle, as a colour preset does.
    info.colourful = 0;
    info.red = static_cast<uint8_t>(rgb >> 16);
    // The uint8_t casts keep the low byte of each shift, which is that channel's two digits.
    info.green = static_cast<uint8_t>(rgb >> 8);
    info.blue = static_cast<uint8_t>(rgb);
  }
  // The model writes the record as the page's change would, and tells the page and this API.
  const WriteOutcome outcome = model_->WriteLighting(info);
  // NotSaved is tested before Done so that this case gets its own message naming the profile's
  // save problem.
  if (outcome.result == WriteResult::NotSaved)
    return Error(bus_error::kFailed, QStringLiteral("the device took the lighting, but %1").arg(SaveProblemOf(model_)));
  if (!outcome.Done())
    return Error(bus_error::kFailed,
                 QStringLiteral("the lighting was not written: %1").arg(QString::fromStdString(WriteOutcomeText(outcome))));
  return {};
}

BusResult CDeviceBusObject::DoSetDpiStage(int stage, int dpi, int enabled) {
  if (!Connected()) return Gone();
  DpiStagesView view;
  if (!model_->GetDpiStages(view)) return Error(bus_error::kNotSupported, QStringLiteral("this device has no DPI stages"));
  const int count = static_cast<int>(view.positions.size());
  if (stage < 0 || stage >= count)
    return Error(bus_error::kOutOfRange, QStringLiteral("DPI stage %1 is outside 0-%2").arg(stage).arg(count - 1));
  // The checks on stage and enabled come before the DPI range, so an invalid call fails before the
  // scale is needed.
  if (enabled < -1 || enabled > 1)
    return Error(bus_error::kOutOfRange, QStringLiteral("enabled must be -1 (keep), 0 or 1, not %1").arg(enabled));
  // The active stage must stay enabled; switching another stage off, or the active one on, is
  // allowed.
  if (enabled == 0 && stage == view.active)
    return Error(bus_error::kOutOfRange, QStringLiteral("DPI stage %1 is the active stage and cannot be switched off").arg(stage));
  int position = -1;
  if (dpi != 0) {
    if (!view.scale.Known()) return Error(bus_error::kFailed, QStringLiteral("the mouse has not reported its DPI range yet"));
    const int lowest = DpiOfPosition(view.scale, 0);
    const int highest = DpiOfPosition(view.scale, view.scale.steps);
    if (dpi < lowest || dpi > highest)
      return Error(bus_error::kOutOfRange, QStringLiteral("%1 DPI is outside %2-%3").arg(dpi).arg(lowest).arg(highest));
    // The DPI is turned into a step position and back; only a value that survives the round trip
    // exactly is an actual step, e.g. 850 on a scale of 100-DPI steps maps to another value and is
    // refused.
    position = ClampPosition(view.scale, PositionOfDpiText(view.scale, std::to_string(dpi)));
    if (DpiOfPosition(view.scale, position) != dpi)
      return Error(bus_error::kOutOfRange,
                   QStringLiteral("%1 DPI is not a step of this mouse (nearest below: %2)").arg(dpi).arg(DpiOfPosition(view.scale, position)));
  }
  // Nothing to change (DPI kept and the switch kept or already in the asked state) succeeds
  // without writing to the mouse.
  if (position < 0 && (enabled < 0 || view.enabled[static_cast<size_t>(stage)] == (enabled == 1))) return {};
  const WriteOutcome outcome = model_->ChangeDpiStage(stage, position, enabled);
  if (outcome.result == WriteResult::NotSaved)
    return Error(bus_error::kFailed, QStringLiteral("the mouse took DPI stage %1, but %2").arg(stage).arg(SaveProblemOf(model_)));
  if (!outcome.Done())
    return Error(bus_error::kFailed, QStringLiteral("DPI stage %1 was not written: %2")
                                         .arg(stage)
                                         .arg(QString::fromStdString(WriteOutcomeText(outcome))));
  return {};
}

BusResult CDeviceBusObject::DoSelectProfile(const QString& name) {
  if (!Connected()) return Gone();
  if (!model_->ProfileData()) return Error(bus_error::kNotSupported, QStringLiteral("this device keeps no profiles"));
  CProfileList& list = model_->Profiles();
  const std::vector<std::string>& names = list.Names();
  int index = -1;
  // Takes the first name SameProfileName matches, so lookup follows that function's rule rather
  // than exact equality.
  for (size_t i = 0; i < names.size() && index < 0; ++i)
    if (SameProfileName(names[i], name.toStdString())) index = static_cast<int>(i);
  if (index < 0) return Error(bus_error::kInvalidName, QStringLiteral("there is no profile \"%1\"").arg(name));
  // The earlier selection is kept so that a failed switch can put the list back; with no earlier
  // selection (-1) the list is left on the new one.
  const int before = list.GetSelectedIndex();
  list.SelectProfile(index);
  const fs::path path = list.GetSelectedProfilePath();
  if (path.empty()) {
    if (before >= 0) list.SelectProfile(before);
    // The event makes the page and this API re-read the selection after it was put back.
    model_->Emit(DeviceEventKind::Profile);
    return Error(bus_error::kFailed, QStringLiteral("profile \"%1\" has no usable file").arg(name));
  }
  // Applying tells the page (its list shows the choice) and the API's own observers.
  const ProfileApplyOutcome result = model_->ApplyProfile(path, true);
  if (!result.write.Done()) {
    // The device kept its profile, and the model went back to it: so does the list.
    if (before >= 0) list.SelectProfile(before);
    model_->Emit(DeviceEventKind::Profile);
    return Error(bus_error::kFailed, QStringLiteral("the device did not take profile \"%1\": %2")
                                         .arg(name, QString::fromStdString(WriteOutcomeText(result.write))));
  }
  return {};
}

BusResult CDeviceBusObject::DoExportProfile(const QString& file) {
  if (!Connected()) return Gone();
  if (!model_->ProfileData()) return Error(bus_error::kNotSupported, QStringLiteral("this device keeps no profiles"));
  const QFileInfo target(file);
  // Only absolute paths are taken, since a relative one would resolve against this program's
  // working folder rather than the caller's.
  if (file.isEmpty() || !QDir::isAbsolutePath(file))
    return Error(bus_error::kInvalidFile, QStringLiteral("\"%1\" is not an absolute path").arg(file));
  if (target.isDir() || !target.dir().exists())
    return Error(bus_error::kInvalidFile, QStringLiteral("\"%1\" is a folder or its folder does not exist").arg(file));
  const fs::path path = FromUtf8(file.toStdString());
  // The program's own files are not overwritten from outside.
  if (Inside(path, UserDataRoot()) || Inside(path, UserConfigFolder()) || Inside(path, AppFolder()))
    return Error(bus_error::kInvalidFile, QStringLiteral("\"%1\" lies in the program's data folder").arg(file));
  if (!model_->Profiles().ExportProfile(path))
    return Error(bus_error::kFailed, QStringLiteral("the current profile could not be written to \"%1\"").arg(file));
  return {};
}

BusResult CDeviceBusObject::DoImportProfile(const QString& file, const QString& name) {
  if (!Connected()) return Gone();
  CProfileList& list = model_->Profiles();
  // A current index below zero is treated as keeping no profiles, so import needs a list with a
  // current profile.
  if (!model_->ProfileData() || list.GetCurrentIndex() < 0)
    return Error(bus_error::kNotSupported, QStringLiteral("this device keeps no profiles"));
  if (const QString problem = ProfileNameProblem(name); !problem.isEmpty()) return Error(bus_error::kInvalidName, problem);
  // The name is compared with every existing one through SameProfileName before the file is read,
  // so a taken name fails without reading the file.
  for (const std::string& n : list.Names())
    if (SameProfileName(n, name.toStdString()))
      return Error(bus_error::kNameTaken, QStringLiteral("a profile called \"%1\" exists already").arg(name));
  // Read once, opened without blocking and checked on the open file: the bytes checked are
  // the bytes imported, whatever is put at the path meanwhile.
  const FileReadResult source = file.isEmpty() || !QDir::isAbsolutePath(file)
                                    ? FileReadResult{{}, EINVAL, "is not an absolute path"}
                                    : ReadRegularFile(FromUtf8(file.toStdString()), static_cast<std::uintmax_t>(kMaxProfileFileBytes),
                                                      FileLinks::kFollow);
  // A file beyond kMaxProfileFileBytes (1 MiB) is reported as EFBIG and gets its own message
  // before the generic read failure.
  if (source.error == EFBIG)
    return Error(bus_error::kInvalidFile, QStringLiteral("\"%1\" is larger than a profile can be").arg(file));
  if (!source.Ok())
    return Error(bus_error::kInvalidFile, QStringLiteral("\"%1\" is not a readable file given by its absolute path: it %2")
                                              .arg(file, QString::fromStdString(source.reason)));
  Json::Value document = ParseJsonText(source.bytes);
  // The parsed document must pass IsProfileDocument before the list sees it; a file that does not
  // parse is refused here too.
  if (!IsProfileDocument(document))
    return Error(bus_error::kInvalidFile, QStringLiteral("\"%1\" is not a profile document").arg(file));
  const int before = list.GetProfileCount();
  const bool added = list.ImportDocument(std::move(document), name.toStdString());
  const std::vector<std::string>& names = list.Names();
  if (!added)
    return Error(bus_error::kFailed, QStringLiteral("profile \"%1\" could not be added: %2")
                                         .arg(name, QString::fromStdString(list.LastFailure())));
  // Even when ImportDocument reports success, the count must have grown by exactly one and the new
  // last name must be the one asked for; otherwise the call answers Failed.
  if (list.GetProfileCount() != before + 1 || names.empty() || names.back() != name.toStdString())
    return Error(bus_error::kFailed, QStringLiteral("profile \"%1\" could not be added").arg(name));
  // The list changed without a write to the device, so the event is sent here to update the page
  // and the Profiles property.
  model_->Emit(DeviceEventKind::Profile);
  return {};
}

void CDeviceBusObject::Answer(const BusResult& result) {
  if (result.Ok()) return;
  // Each failure is traced, whoever called; in-program callers get the BusResult from the Do*
  // method itself and no reply is sent.
  TraceF("device bus: %s: %s", qUtf8Printable(result.error), qUtf8Printable(result.message));
  if (calledFromDBus()) sendErrorReply(result.error, result.message);
}

void CDeviceBusObject::SetLighting(int mode, int brightness, int speed, int direction, const QString& colour) {
  // A refused call has had its Busy reply already, and the operation does not run.
  if (Admitted()) Answer(DoSetLighting(mode, brightness, speed, direction, colour));
}
void CDeviceBusObject::SetDpiStage(int stage, int dpi, int enabled) {
  if (Admitted()) Answer(DoSetDpiStage(stage, dpi, enabled));
}
void CDeviceBusObject::SelectProfile(const QString& name) {
  if (Admitted()) Answer(DoSelectProfile(name));
}
void CDeviceBusObject::ExportProfile(const QString& file) {
  if (Admitted()) Answer(DoExportProfile(file));
}
void CDeviceBusObject::ImportProfile(const QString& file, const QString& name) {
  if (Admitted()) Answer(DoImportProfile(file, name));
}

// ---------------------------------------------------------------------------------------------

CDeviceBusApi::CDeviceBusApi(CDeviceManager& devices, QDBusConnection bus, QObject* parent)
    : QObject(parent), devices_(devices), bus_(std::move(bus)) {}

CDeviceBusApi::~CDeviceBusApi() {
  // An API that never started registered nothing and set no hook.
  if (!started_) return;
  // The hook is cleared first so the manager stops calling RefreshLater on an object being
  // destroyed; clearing watched_ then drops each model's subscription.
  devices_.SetChangeHook({});
  watched_.clear();
  for (auto& [number, entry] : live_) bus_.unregisterObject(PathOf(number));
  bus_.unregisterObject(QString::fromLatin1(kDevicesObjectPath));
}

bool CDeviceBusApi::Start() {
  if (started_) return true;
  if (!bus_.isConnected()) return false;
  // Only scriptable properties of the list object are exported, i.e. its Devices property.
  if (!bus_.registerObject(QString::fromLatin1(kDevicesObjectPath), this, QDBusConnection::ExportScriptableProperties)) {
    Warn("device bus: the device list object could not be registered");
    return false;
  }
  // Set before the hook and the first Refresh, which returns at once while started_ is false.
  started_ = true;
  // The manager says when an interface comes or goes; each model says when its link changes
  // and what changed on it. Nothing else wakes the API.
  devices_.SetChangeHook([this] { RefreshLater(); });
  Refresh();
  return true;
}

void CDeviceBusApi::RefreshLater() {
  // The flag makes any number of calls before the loop runs cost one Refresh.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // The manager calls while it is still dealing with the change; the list is looked at after.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before Refresh so that a change arriving during Refresh queues another one.
        refreshQueued_ = false;
        Refresh();
      },
      Qt::QueuedConnection);
}

void CDeviceBusApi::OnModelEvent(const CKestrovaDeviceModel* model, const DeviceEvent& event) {
  // A link change can add or remove the device's object, so it goes through the list refresh;
  // every other event only changes properties.
  if (event.kind == DeviceEventKind::Link) {
    RefreshLater();
    return;
  }
  for (auto& [number, entry] : live_)
    if (entry.object->Model() == model) AnnounceChanges(entry);
}

QString CDeviceBusApi::PathOf(int number) const {
  // Number 3 gives "/org/kalven/Engine/devices/3".
  return QStringLiteral("%1/%2").arg(QString::fromLatin1(kDevicesObjectPath)).arg(number);
}

QList<QDBusObjectPath> CDeviceBusApi::Devices() const {
  QList<QDBusObjectPath> paths;
  // live_ is ordered by number, so paths come in ascending number order.
  for (const auto& [number, entry] : live_) paths << QDBusObjectPath(PathOf(number));
  return paths;
}

CDeviceBusObject* CDeviceBusApi::ObjectAt(const QString& path) const {
  for (const auto& [number, entry] : live_)
    if (PathOf(number) == path) return entry.object.get();
  // Null for a path that names no live object.
  return nullptr;
}

void CDeviceBusApi::Announce(const QString& path, const char* interface, const QVariantMap& changed) {
  QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The standard PropertiesChanged arguments: interface name, map of changed values, and an empty
  // list of invalidated names.
  signal << QString::fromLatin1(interface) << changed << QStringList();
  bus_.send(signal);
  ++announcements_;
}

void CDeviceBusApi::AnnounceChanges(Entry& entry) {
  const QVariantMap now = entry.object->Snapshot();
  QVariantMap changed;
  for (auto p = now.cbegin(); p != now.cend(); ++p)
    if (entry.last.value(p.key()) != p.value()) changed.insert(p.key(), p.value());
  // The baseline moves forward even when nothing differs, so each change is announced once.
  entry.last = now;
  if (!changed.isEmpty()) Announce(PathOf(entry.number), kDeviceInterface, changed);
}

void CDeviceBusApi::Refresh() {
  if (!started_) return;
  for (CKestrovaDeviceModel* model : devices_.Devices()) {
    // Each model is subscribed once; watched_ holds the subscription for every model the manager
    // has, connected or not.
    if (!model || watched_.count(model)) continue;
    // The models are the manager's for as long as it runs, which is longer than this API.
    watched_.emplace(model, model->Events().Subscribe([this, model](const DeviceEvent& event) { OnModelEvent(model, event); }));
  }
  bool listChanged = false;
  for (auto it = live_.begin(); it != live_.end();) {
    CKestrovaDeviceModel* model = it->second.object->Model();
    // An object stays while its model still answers; otherwise its path is unregistered and the
    // entry, with its object, is destroyed.
    if (model && devices_.Answers(*model)) {
      ++it;
      continue;
    }
    bus_.unregisterObject(PathOf(it->first));
    it = live_.erase(it);
    listChanged = true;
  }
  for (CKestrovaDeviceModel* model : devices_.Devices()) {
    if (!model || !devices_.Answers(*model)) continue;
    // A model keeps the number it got first, so a replugged device returns at its old path; new
    // models take the next unused number.
    auto [found, added] = numbers_.try_emplace(model, nextNumber_);
    if (added) ++nextNumber_;
    const int number = found->second;
    if (live_.count(number)) continue;
    Entry entry;
    entry.number = number;
    // Every object shares the API's gate_, so a sender's rate counts across all devices.
    entry.object = std::make_unique<CDeviceBusObject>(model, &gate_);
    if (!bus_.registerObject(PathOf(number), entry.object.get(),
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableProperties)) {
      WarnF("device bus: %s could not be registered", qUtf8Printable(PathOf(number)));
      // The unregistered entry is dropped rather than kept, so a later Refresh tries that number
      // again.
      continue;
    }
    // The first snapshot is the baseline, so a new object sends no PropertiesChanged for its
    // initial values; the Devices signal announces it instead.
    entry.last = entry.object->Snapshot();
    live_.emplace(number, std::move(entry));
    listChanged = true;
  }
  for (auto& [number, entry] : live_) AnnounceChanges(entry);
  // The list signal is sent once per Refresh, after every added and removed object, carrying the
  // full current list.
  if (listChanged)
    Announce(QString::fromLatin1(kDevicesObjectPath), kDevicesInterface,
             {{QStringLiteral("Devices"), QVariant::fromValue(Devices())}});
}

}  // namespace kalven

// kalvenctl: the running engine's device API from a terminal.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <optional>

namespace {

// Every call goes to this bus name with auto-start turned off in Call, so an engine that is not
// running shows up as an error reply and is not launched by the bus.
constexpr const char* kService = "org.kalven.Engine";
// The devices object lists device object paths in its Devices property. The last segment of each
// path is the number that 'kalvenctl list' prints, so this path plus "/" plus that number names a
// device.
constexpr const char* kDevicesPath = "/org/kalven/Engine/devices";
constexpr const char* kDevicesInterface = "org.kalven.Devices1";
constexpr const char* kDeviceInterface = "org.kalven.Device1";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Each blocking call waits this many milliseconds. A call that takes longer comes back as an error
// reply whose name matches none of the cases in CodeOfError, so it exits with kOther.
constexpr int kCallTimeoutMs = 15000;

// These are the process exit codes and also the "exit" field of the JSON error object. They must
// stay in step with the list at the end of kUsageText.
enum Exit : int {
  kDone = 0,
  kUsage = 2,
  kNoEngine = 3,
  kNoDevice = 4,
  kRefused = 5,
  kDeviceFailed = 6,
  kOther = 7,
};

#ifndef KALVEN_VERSION_TEXT
// This is the fallback when the build gives no version text. main pastes it into the --version
// line by string-literal concatenation, so it has to stay a literal.
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

// --help prints this to standard output. In text mode it also follows a usage error on standard
// error.
constexpr const char* kUsageText =
    "usage: kalvenctl [--json] COMMAND\n"
    "       kalvenctl --help | --version\n"
    "  list                                   the connected devices\n"
    "  info DEVICE                            every property of a device\n"
    "  profile list DEVICE\n"
    "  profile select DEVICE NAME\n"
    "  profile export DEVICE FILE             the current profile\n"
    "  profile import DEVICE FILE [NAME]      NAME defaults to the file's name\n"
    "  lighting DEVICE MODE [--brightness N] [--speed N] [--direction N] [--colour RRGGBB]\n"
    "  dpi DEVICE [STAGE [DPI] [--on|--off]]  show or set a DPI stage\n"
    "DEVICE: a number from 'kalvenctl list', a kind (keyboard, mouse, mousepad, headset) or an object path.\n"
    "--json: the answer as a JSON object on standard output; an error as a JSON object\n"
    "  {\"error\": TEXT, \"exit\": CODE} on standard error, with the same exit code as without it.\n"
    "Exit codes: 2 usage, 3 engine not running, 4 no such device, 5 argument refused, 6 device failed, 7 other.\n";

// The device API names its properties in CamelCase; the JSON answers use snake_case keys
// throughout ("VendorId" becomes "vendor_id").
QString SnakeCase(const QString& name) {
  QString out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    // Lowercase letters and digits are copied as they are. An uppercase letter becomes lowercase
    // and gets a "_" before it when it follows a lowercase letter or digit, or when it ends a run
    // of capitals. For "VendorId", "I" follows "r", which gives "vendor_id". For "DPIStages", "S"
    // follows "I" and comes before "t", which gives "dpi_stages".
    if (c.isUpper()) {
      const bool afterLower = i > 0 && (name[i - 1].isLower() || name[i - 1].isDigit());
      const bool endsAcronym = i > 0 && name[i - 1].isUpper() && i + 1 < name.size() && name[i + 1].isLower();
      if (afterLower || endsAcronym) out += QLatin1Char('_');
      out += c.toLower();
    } else {
      out += c;
    }
  }
  return out;
}

// In JSON mode standard error holds one JSON object for a script to parse; a diagnostic Qt
// prints of its own (as its bus code may while the connection closes) would break it.
void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Helpers return a std::optional of this type. std::nullopt means success; a value carries the
// exit code and the text that Fail prints.
struct Failure {
  int code;
  QString text;
};

class Ctl {
 public:
  // The session bus connection is taken here but checked only in Connect. So main can answer
  // --help and --version before any bus is needed.
  explicit Ctl(bool json) : json_(json), bus_(QDBusConnection::sessionBus()) {}

  std::optional<Failure> Connect() {
    if (!bus_.isConnected())
      return Failure{kNoEngine, QStringLiteral("there is no session bus; run kalvenctl inside your desktop session, "
                                               "where kalven-engine runs")};
    // If the name query itself fails, value() gives false, so the result reads as "not running"
    // with exit code 3.
    if (!bus_.interface()->isServiceRegistered(QString::fromLatin1(kService)).value())
      return Failure{kNoEngine, QStringLiteral("KALVEN Engine is not running; start it (kalven-engine, or from the "
                                               "application menu) and try again")};
    return std::nullopt;
  }

  // Command names are checked before Connect, so a mistyped command fails with 2 even without an
  // engine. Argument counts are checked after Connect. So "kalvenctl list extra" exits 3 when the
  // engine is down and 2 when it is up.
  int Run(const QStringList& args) {
    if (args.isEmpty()) return Usage(QStringLiteral("no command given"));
    // Options of kalvenctl itself come before the command; the commands check their own.
    if (args[0].startsWith(QLatin1Char('-'))) return Usage(QStringLiteral("unknown option ") + args[0]);
    const QString cmd = args[0];
    static const QStringList kCommands = {QStringLiteral("list"), QStringLiteral("info"), QStringLiteral("profile"),
                                          QStringLiteral("lighting"), QStringLiteral("dpi")};
    if (!kCommands.contains(cmd)) return Usage(QStringLiteral("unknown command \"%1\"").arg(cmd));
    if (auto f = Connect()) return Fail(*f);
    if (cmd == QStringLiteral("list") && args.size() == 1) return List();
    if (cmd == QStringLiteral("info") && args.size() == 2) return Info(args[1]);
    // args.mid(1) drops the command word, so each handler sees the device or subcommand at index
    // 0. The size tests here ensure index 1 exists for profile and lighting.
    if (cmd == QStringLiteral("profile") && args.size() >= 3) return Profile(args.mid(1));
    if (cmd == QStringLiteral("lighting") && args.size() >= 3) return Lighting(args.mid(1));
    if (cmd == QStringLiteral("dpi") && args.size() >= 2) return Dpi(args.mid(1));
    return Usage(QStringLiteral("wrong arguments for \"%1\"").arg(cmd));
  }

  // A command line that is not understood: exit code 2, with the usage in text mode.
  int Usage(const QString& what = QString()) {
    const QString text = what.isEmpty() ? QStringLiteral("these arguments do not make a command") : what;
    // In JSON mode the usage text is left out. The message gains a pointer to --help, and the
    // error object goes to standard error with code 2.
    if (json_) return Fail({kUsage, text + QStringLiteral("; 'kalvenctl --help' lists the commands")});
    std::fprintf(stderr, "kalvenctl: %s\n%s", qUtf8Printable(text), kUsageText);
    return kUsage;
  }

 private:
  // Errors go to standard error, as one JSON object in JSON mode, so that standard output
  // holds answers only.
  int Fail(const Failure& f) {
    if (json_) {
      const QJsonObject o{{QStringLiteral("error"), f.text}, {QStringLiteral("exit"), f.code}};
      std::fputs(QJsonDocument(o).toJson(QJsonDocument::Indented).constData(), stderr);
    } else {
      std::fprintf(stderr, "kalvenctl: %s\n", qUtf8Printable(f.text));
    }
    return f.code;
  }

  // toJson with Indented already ends in a newline, so no newline is added here.
  void Print(const QJsonObject& o) { std::printf("%s", QJsonDocument(o).toJson(QJsonDocument::Indented).constData()); }

  // The exact names are tested before the prefix. So UnknownDevice gives 4 and Failed gives 6,
  // while any other name under "org.kalven.Device1.Error." gives 5. UnknownObject covers a path
  // that no longer exists on the bus.
  static int CodeOfError(const QString& name) {
    if (name == QStringLiteral("org.kalven.Device1.Error.UnknownDevice") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"))
      return kNoDevice;
    if (name == QStringLiteral("org.kalven.Device1.Error.Failed")) return kDeviceFailed;
    if (name.startsWith(QStringLiteral("org.kalven.Device1.Error."))) return kRefused;
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
      return kNoEngine;
    return kOther;
  }

  // The call's reply, or the failure it became.
  std::optional<Failure> Call(const QString& path, const char* interface, const char* method, const QVariantList& args,
                              QDBusMessage* reply = nullptr) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path, QString::fromLatin1(interface),
                                                       QString::fromLatin1(method));
    call.setArguments(args);
    call.setAutoStartService(false);
    // QDBus::Block waits for the reply without an event loop, which this command-line tool never
    // runs.
    const QDBusMessage answer = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
      const int code = CodeOfError(answer.errorName());
      QString text = answer.errorName() + QStringLiteral(": ") + answer.errorMessage();
      // Only engine-gone errors get the hint. These can come from an engine that quit after
      // Connect found it.
      if (code == kNoEngine) text += QStringLiteral(" (is KALVEN Engine running?)");
      return Failure{code, text};
    }
    // The reply is copied only on success. Callers that only need to know the call worked pass no
    // pointer.
    if (reply) *reply = answer;
    return std::nullopt;
  }

  // JSON-friendly form of a property value.
  static QVariant Plain(const QVariant& v) {
    // Properties arrive wrapped, and arrays stay as a QDBusArgument. They are unwrapped by
    // signature into a QVariantList, with object paths turned into strings. Any other signature,
    // such as a dictionary, becomes its signature text (for example "a{sv}"), so Text and JSON
    // print that string.
    if (v.userType() == qMetaTypeId<QDBusVariant>()) return Plain(v.value<QDBusVariant>().variant());
    if (v.userType() != qMetaTypeId<QDBusArgument>()) return v;
    const QDBusArgument arg = v.value<QDBusArgument>();
    const QString sig = arg.currentSignature();
    QVariantList out;
    if (sig == QStringLiteral("au")) {
      for (uint x : qdbus_cast<QList<uint>>(arg)) out << x;
    } else if (sig == QStringLiteral("ab")) {
      for (bool x : qdbus_cast<QList<bool>>(arg)) out << x;
    } else if (sig == QStringLiteral("as")) {
      for (const QString& x : qdbus_cast<QStringList>(arg)) out << x;
    } else if (sig == QStringLiteral("ao")) {
      for (const QDBusObjectPath& x : qdbus_cast<QList<QDBusObjectPath>>(arg)) out << x.path();
    } else {
      return QVariant(sig);
    }
    return out;
  }

  std::optional<Failure> GetAll(const QString& path, const char* interface, QVariantMap& props) {
    QDBusMessage reply;
    if (auto f = Call(path, kProperties, "GetAll", {QString::fromLatin1(interface)}, &reply)) return f;
    // The single reply argument is an a{sv} map that is read by streaming. Each value goes through
    // Plain.
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusArgument>();
    QVariantMap raw;
    arg >> raw;
    // The caller's map is cleared only after the call succeeds, so on failure it keeps whatever it
    // held.
    props.clear();
    for (auto it = raw.cbegin(); it != raw.cend(); ++it) props.insert(it.key(), Plain(it.value()));
    return std::nullopt;
  }

  std::optional<Failure> DevicePaths(QStringList& paths) {
    QVariantMap props;
    if (auto f = GetAll(QString::fromLatin1(kDevicesPath), kDevicesInterface, props)) return f;
    paths.clear();
    // Devices is an "ao" array, which Plain has already turned into a list of path strings.
    for (const QVariant& p : props.value(QStringLiteral("Devices")).toList()) paths << p.toString();
    return std::nullopt;
  }

  // This takes the last path segment, so "/org/kalven/Engine/devices/2" gives "2".
  static QString NumberOf(const QString& path) { return path.section(QLatin1Char('/'), -1); }

  // A number, a kind with one device of it, or an object path.
  std::optional<Failure> Resolve(const QString& device, QString& path) {
    // An exact path or number is tried first. For example, "2" matches prefix + "2" before any
    // kind lookup. Only then are kinds compared without regard to case, so "Mouse" finds a device
    // whose Kind is "mouse".
    QStringList paths;
    if (auto f = DevicePaths(paths)) return f;
    const QString prefix = QString::fromLatin1(kDevicesPath) + QLatin1Char('/');
    for (const QString& p : paths) {
      if (p == device || p == prefix + device) {
        path = p;
        return std::nullopt;
      }
    }
    QStringList matches;
    for (const QString& p : paths) {
      QVariantMap props;
      // A device whose properties cannot be read is skipped, so it can neither match a kind nor
      // fail the lookup.
      if (GetAll(p, kDeviceInterface, props)) continue;
      if (props.value(QStringLiteral("Kind")).toString().compare(device, Qt::CaseInsensitive) == 0) matches << p;
    }
    if (matches.size() == 1) {
      path = matches[0];
      return std::nullopt;
    }
    // Two mice at numbers 1 and 3 give "more than one mouse is connected; name it by its number
    // (1, 3)".
    if (matches.size() > 1)
      return Failure{kNoDevice, QStringLiteral("more than one %1 is connected; name it by its number (%2)")
                                    .arg(device, [&] {
                                      QStringList n;
                                      for (const QString& m : matches) n << NumberOf(m);
                                      return n.join(QStringLiteral(", "));
                                    }())};
    return Failure{kNoDevice, QStringLiteral("no device \"%1\" is connected; 'kalvenctl list' shows them").arg(device)};
  }

  // Lists are joined with ", " recursively, so DpiStages [800, 1600] prints as "800, 1600". Other
  // values use QVariant::toString, so booleans print as "true" or "false".
  static QString Text(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantList) {
      QStringList parts;
      for (const QVariant& x : v.toList()) parts << Text(x);
      return parts.join(QStringLiteral(", "));
    }
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
  }

  static QJsonObject Json(const QString& path, const QVariantMap& props) {
    QJsonObject o;
    for (auto it = props.cbegin(); it != props.cend(); ++it) o.insert(SnakeCase(it.key()), QJsonValue::fromVariant(*it));
    // "number" and "path" are inserted after the properties, so they replace any property whose
    // snake_case key is the same. A last segment that is not numeric gives a number of 0.
    o.insert(QStringLiteral("number"), NumberOf(path).toInt());
    o.insert(QStringLiteral("path"), path);
    return o;
  }

  int List() {
    QStringList paths;
    if (auto f = DevicePaths(paths)) return Fail(*f);
    QJsonArray all;
    for (const QString& p : paths) {
      QVariantMap props;
      if (auto f = GetAll(p, kDeviceInterface, props)) continue;  // went away meanwhile
      if (json_) {
        all.append(Json(p, props));
        continue;
      }
      // Vendor and product are printed as zero-padded hex, so 1 and 0x2a print "0001:002a".
      std::printf("%-3s %-9s %-20s %04x:%04x  %-8s  %s\n", qUtf8Printable(NumberOf(p)),
                  qUtf8Printable(props.value(QStringLiteral("Kind")).toString()),
                  qUtf8Printable(props.value(QStringLiteral("Name")).toString()),
                  props.value(QStringLiteral("VendorId")).toUInt(), props.value(QStringLiteral("ProductId")).toUInt(),
                  qUtf8Printable(props.value(QStringLiteral("Link")).toString()),
                  qUtf8Printable(props.value(QStringLiteral("CurrentProfile")).toString()));
    }
    if (json_) Print(QJsonObject{{QStringLiteral("devices"), all}});
    else if (paths.isEmpty()) std::printf("no device connected\n");
    return kDone;
  }

  int Info(const QString& device) {
    QString path;
    if (auto f = Resolve(device, path)) return Fail(*f);
    QVariantMap props;
    // The properties are read again even if Resolve read them for a kind match. In text mode they
    // print in the map's key order, after the path.
    if (auto f = GetAll(path, kDeviceInterface, props)) return Fail(*f);
    if (json_) {
      Print(Json(path, props));
      return kDone;
    }
    std::printf("%-18s %s\n", "Path", qUtf8Printable(path));
    for (auto it = props.cbegin(); it != props.cend(); ++it)
      std::printf("%-18s %s\n", qUtf8Printable(it.key()), qUtf8Printable(Text(it.value())));
    return kDone;
  }

  // The subcommand is at index 0 and the device at index 1. Run passes at least two items, so a[0]
  // and a[1] exist before any size check.
  int Profile(const QStringList& a) {
    const QString sub = a[0];
    QString path;
    if (sub == QStringLiteral("list") && a.size() == 2) {
      if (auto f = Resolve(a[1], path)) return Fail(*f);
      QVariantMap props;
      if (auto f = GetAll(path, kDeviceInterface, props)) return Fail(*f);
      const QStringList names = props.value(QStringLiteral("Profiles")).toStringList();
      const QString current = props.value(QStringLiteral("CurrentProfile")).toString();
      if (json_) {
        Print(QJsonObject{{QStringLiteral("profiles"), QJsonArray::fromStringList(names)},
                          {QStringLiteral("current"), current}});
      } else {
        // The current profile is marked with "*" in the first column.
        for (const QString& n : names) std::printf("%s %s\n", n == current ? "*" : " ", qUtf8Printable(n));
      }
      return kDone;
    }
    if (sub == QStringLiteral("select") && a.size() == 3) {
      if (auto f = Resolve(a[1], path)) return Fail(*f);
      return Done(Call(path, kDeviceInterface, "SelectProfile", {a[2]}));
    }
    if (sub == QStringLiteral("export") && a.size() == 3) {
      if (auto f = Resolve(a[1], path)) return Fail(*f);
      // The path is made absolute because the engine, a separate process, would resolve a relative
      // path against its own working directory.
      return Done(Call(path, kDeviceInterface, "ExportProfile", {QFileInfo(a[2]).absoluteFilePath()}));
    }
    if (sub == QStringLiteral("import") && (a.size() == 3 || a.size() == 4)) {
      if (auto f = Resolve(a[1], path)) return Fail(*f);
      const QFileInfo file(a[2]);
      // completeBaseName removes only the last suffix, so "/tmp/work.v2.json" imports as
      // "work.v2".
      const QString name = a.size() == 4 ? a[3] : file.completeBaseName();
      return Done(Call(path, kDeviceInterface, "ImportProfile", {file.absoluteFilePath(), name}));
    }
    return Usage();
  }

  int Done(const std::optional<Failure>& f) {
    if (f) return Fail(*f);
    // Success prints nothing in text mode and {"ok": true} in JSON mode, so a script always has
    // one object to read.
    if (json_) Print(QJsonObject{{QStringLiteral("ok"), true}});
    return kDone;
  }

  // toInt reads base 10. "0x10", an empty string or a value beyond int range gives std::nullopt,
  // so callers treat it as a usage error.
  static std::optional<int> Number(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
  }

  int Lighting(const QStringList& a) {
    const std::optional<int> mode = Number(a[1]);
    if (!mode) return Usage();
    // A value of -1 or an empty colour means "not given" and is passed to the engine as is. The
    // colour is not checked here, so an unacceptable one comes back as a device error, usually
    // exit 5. For example, "lighting 1 3 --speed 2" sends (3, -1, 2, -1, "").
    int brightness = -1, speed = -1, direction = -1;
    QString colour;
    for (int i = 2; i < a.size(); ++i) {
      const QString& opt = a[i];
      // Options come in pairs, and an option with no value after it is a usage error. a[++i] then
      // moves the index past the value.
      if (i + 1 >= a.size()) return Usage();
      const QString value = a[++i];
      if (opt == QStringLiteral("--colour") || opt == QStringLiteral("--color")) {
        colour = value;
        continue;
      }
      const std::optional<int> n = Number(value);
      if (!n) return Usage();
      if (opt == QStringLiteral("--brightness")) brightness = *n;
      else if (opt == QStringLiteral("--speed")) speed = *n;
      else if (opt == QStringLiteral("--direction")) direction = *n;
      else return Usage();
    }
    QString path;
    // The device is resolved only after all options parse, so a bad option fails with 2 without
    // reading device properties.
    if (auto f = Resolve(a[0], path)) return Fail(*f);
    return Done(Call(path, kDeviceInterface, "SetLighting", {*mode, brightness, speed, direction, colour}));
  }

  int Dpi(const QStringList& a) {
    QString path;
    // A device alone shows the stages. A stage number and more arguments set one stage.
    if (a.size() == 1) {
      if (auto f = Resolve(a[0], path)) return Fail(*f);
      QVariantMap props;
      if (auto f = GetAll(path, kDeviceInterface, props)) return Fail(*f);
      const QVariantList dpi = props.value(QStringLiteral("DpiStages")).toList();
      const QVariantList on = props.value(QStringLiteral("DpiStagesEnabled")).toList();
      const int active = props.value(QStringLiteral("ActiveDpiStage")).toInt();
      // An empty DpiStages list means the device has no stages, which gives exit 5 rather than an
      // empty table.
      if (dpi.isEmpty()) return Fail({kRefused, QStringLiteral("this device has no DPI stages")});
      if (json_) {
        Print(QJsonObject{{QStringLiteral("stages"), QJsonArray::fromVariantList(dpi)},
                          {QStringLiteral("enabled"), QJsonArray::fromVariantList(on)},
                          {QStringLiteral("active"), active},
                          {QStringLiteral("minimum"), props.value(QStringLiteral("DpiMinimum")).toInt()},
                          {QStringLiteral("maximum"), props.value(QStringLiteral("DpiMaximum")).toInt()}});
        return kDone;
      }
      for (int i = 0; i < dpi.size(); ++i)
        std::printf("%s %d  %6u  %s\n", i == active ? "*" : " ", i, dpi[i].toUInt(),
                    on.value(i).toBool() ? "on" : "off");
      return kDone;
    }
    const std::optional<int> stage = Number(a[1]);
    if (!stage) return Usage();
    // dpi 0 and enabled -1 mean "leave as is". The first positive number becomes the DPI. A second
    // number, zero, a negative number or an unknown word is a usage error. So "dpi mouse 2 3200
    // --off" sends (2, 3200, 0).
    int dpi = 0, enabled = -1;
    for (int i = 2; i < a.size(); ++i) {
      if (a[i] == QStringLiteral("--on")) enabled = 1;
      else if (a[i] == QStringLiteral("--off")) enabled = 0;
      else if (const std::optional<int> n = Number(a[i]); n && dpi == 0 && *n > 0) dpi = *n;
      else return Usage();
    }
    // A stage with nothing to change, as in "dpi mouse 2", is a usage error rather than a call
    // that does nothing.
    if (dpi == 0 && enabled < 0) return Usage();
    if (auto f = Resolve(a[0], path)) return Fail(*f);
    return Done(Call(path, kDeviceInterface, "SetDpiStage", {*stage, dpi, enabled}));
  }

  // This chooses between JSON output and the text layout, for answers and errors alike.
  bool json_;
  QDBusConnection bus_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  // Help and version come first, whatever else the line holds, and need no session bus.
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::fputs(kUsageText, stdout);
    return kDone;
  }
  if (args.contains(QStringLiteral("--version"))) {
    std::puts("kalvenctl " KALVEN_VERSION_TEXT);
    return kDone;
  }
  // Every "--json" is removed wherever it stands, so "kalvenctl list --json" works too. Run sees
  // only what is left.
  const bool json = args.removeAll(QStringLiteral("--json")) > 0;
  // The handler is installed only in JSON mode. In text mode, Qt messages still reach standard
  // error.
  if (json) qInstallMessageHandler(DropQtMessages);
  return Ctl(json).Run(args);
}

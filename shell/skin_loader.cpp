/*
 * Finds the skin folder and its files, keeps a registry telling for each lower-cased tag how its
 * control is made (by Qt itself, by a creator function, or by loading another skin file), and
 * builds widgets from Designer files through a QUiLoader subclass. Load reads a file under a size
 * limit and parses it from memory; QUiLoader calls createWidget for every element, which asks the
 * window's builder first, then the registry, and records tags neither knows for Load to trace.
 * Each widget made gets the skin's object name and a "skinclass" property that SkinClassOf reads
 * back.
 */
#include "shell/skin_loader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBoxLayout>
#include <QLayout>

#include <filesystem>

#include "platform/folders.h"
#include "platform/safe_file.h"
#include "platform/trace.h"
#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/controls/list_items.h"
#include "shell/notify.h"

namespace kalven {
namespace {

// Empty means SkinFolder uses AppFolder()/skin; setting an empty folder restores that default.
QString& SkinFolderOverride() {
  static QString folder;
  return folder;
}

// A plain container standing for an editor or device page until the subsystem that owns
// the class registers it; it keeps the skin's children and answers to the class name.
QWidget* MakeContainer(QWidget* parent) { return new QWidget(parent); }

}  // namespace

QString SkinFolder() {
  if (!SkinFolderOverride().isEmpty()) return SkinFolderOverride();
  return QString::fromStdString((AppFolder() / "skin").string());
}

void SetSkinFolder(const QString& folder) { SkinFolderOverride() = folder; }

bool ReadSkinFile(const QString& file, QByteArray* bytes, QString* why) {
  const QString path = SkinPath(file);
  FileReadResult read =
      ReadRegularFile(std::filesystem::path(QFile::encodeName(path).toStdString()), kMaxSkinFileBytes);
  if (!read.Ok()) {
    // why gets the resolved path and the reader's reason; *bytes is left untouched on failure.
    if (why) *why = path + QLatin1Char(' ') + QString::fromStdString(read.reason);
    return false;
  }
  *bytes = QByteArray::fromStdString(read.bytes);
  return true;
}

QString SkinPath(const QString& relative) {
  QString r = relative;
  // Backslashes become slashes first, so "XML\a.ui" is joined to the skin folder as "XML/a.ui".
  r.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (QFileInfo(r).isAbsolute()) return r;
  return QDir(SkinFolder()).filePath(r);
}

QString SkinClassOf(const QObject* control) {
  return control ? control->property("skinclass").toString() : QString();
}

void RegisterDefaults(CControlRegistry& r);

CControlRegistry& CControlRegistry::Instance() {
  static CControlRegistry registry;
  return registry;
}

CControlRegistry::CControlRegistry() {
  // Qt's own widgets the skins may use, with the class names the code asks for.
  RegisterQtClass(QStringLiteral("QWidget"), QStringLiteral("ContainerUI"));
  RegisterQtClass(QStringLiteral("QFrame"), QStringLiteral("ContainerUI"));
  RegisterQtClass(QStringLiteral("Line"), QStringLiteral("ControlUI"));
  RegisterQtClass(QStringLiteral("QLabel"), QStringLiteral("LabelUI"));
  // Each Qt tag maps to the class name SkinClassOf reports: a QPushButton answers "ButtonUI".
  RegisterQtClass(QStringLiteral("QPushButton"), QStringLiteral("ButtonUI"));
  RegisterQtClass(QStringLiteral("QToolButton"), QStringLiteral("ButtonUI"));
  RegisterQtClass(QStringLiteral("QRadioButton"), QStringLiteral("OptionUI"));
  RegisterQtClass(QStringLiteral("QCheckBox"), QStringLiteral("OptionUI"));
  RegisterQtClass(QStringLiteral("QSlider"), QStringLiteral("SliderUI"));
  RegisterQtClass(QStringLiteral("QComboBox"), QStringLiteral("ComboUI"));
  RegisterQtClass(QStringLiteral("QLineEdit"), QStringLiteral("EditUI"));
  RegisterQtClass(QStringLiteral("QTextEdit"), QStringLiteral("RichEditUI"));
  RegisterQtClass(QStringLiteral("QPlainTextEdit"), QStringLiteral("RichEditUI"));
  RegisterQtClass(QStringLiteral("QListWidget"), QStringLiteral("ListUI"));
  RegisterQtClass(QStringLiteral("QStackedWidget"), QStringLiteral("TabLayoutUI"));
  RegisterQtClass(QStringLiteral("QProgressBar"), QStringLiteral("ProgressUI"));
  RegisterQtClass(QStringLiteral("QScrollArea"), QStringLiteral("ContainerUI"));
  RegisterQtClass(QStringLiteral("QGroupBox"), QStringLiteral("ContainerUI"));
  RegisterQtClass(QStringLiteral("QSpinBox"), QStringLiteral("EditUI"));
  // Runs once here, when Instance first builds the registry; RegisterShellControls runs the same
  // list again.
  RegisterDefaults(*this);
}

void CControlRegistry::RegisterQtClass(const QString& qtClass, const QString& className) {
  Entry e;
  e.className = className;
  e.qtClass = true;
  // Keys are lower-cased here and in Find, so "QLabel" and "qlabel" are one tag.
  entries_[qtClass.toLower()] = e;
}

void CControlRegistry::RegisterControl(const QString& tag, const QString& className, ControlCreator creator) {
  Entry e;
  e.className = className;
  e.creator = std::move(creator);
  // Map assignment replaces any earlier entry for the tag, whatever its kind.
  entries_[tag.toLower()] = e;
}

void CControlRegistry::RegisterSubLayout(const QString& tag, const QString& skinFile) {
  Entry e;
  // The tag serves as class name only until createWidget takes the loaded root's own skinclass.
  e.className = tag;
  e.subLayout = skinFile;
  entries_[tag.toLower()] = e;
}

const CControlRegistry::Entry* CControlRegistry::Find(const QString& tag) const {
  auto it = entries_.find(tag.toLower());
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<QString> CControlRegistry::Tags() const {
  std::vector<QString> out;
  // std::map keeps its keys sorted, so the tags come out lower-cased and in order.
  for (const auto& [tag, e] : entries_) out.push_back(tag);
  return out;
}

void RegisterShellControls() { RegisterDefaults(CControlRegistry::Instance()); }

void RegisterDefaults(CControlRegistry& r) {
  using Entry = CControlRegistry::Entry;
  auto reg = [&r](const char* tag, const char* cls, ControlCreator c) {
    r.RegisterControl(QString::fromLatin1(tag), QString::fromLatin1(cls), std::move(c));
  };
  reg("CircleProgress", "CircleProgress", [](QWidget* p) { return new CCircleProgressUI(p); });
  reg("ChartView", "ChartView", [](QWidget* p) { return new CChartViewUI(p); });
  reg("Wnd", "Wnd", [](QWidget* p) { return new CWndUI(p); });
  reg("SelectPanel", "SelectPanel", [](QWidget* p) { return new CSelectPanelUI(p); });
  reg("DeviceKeyButton", "DeviceKeyButton", [](QWidget* p) { return new CDeviceKeyButtonUI(p); });
  reg("CloudShareListItemUI", "CloudShareListItemUI", [](QWidget* p) { return new CCloudShareListItemUI(p); });
  reg("UpdateInfoListItemUI", "UpdateInfoListItemUI", [](QWidget* p) { return new CUpdateInfoListItemUI(p); });
  reg("DeviceOption", "DeviceOption", [](QWidget* p) { return new CDeviceOptionUI(p); });
  reg("MpDevicePower", "MpDevicePower", [](QWidget* p) { return new CMpDevicePowerUI(p); });
  reg("ComboEditContainerElement", "ComboEditContainerElement",
      [](QWidget* p) { return new CComboEditContainerElementUI(p); });
  reg("HandImgButton", "HandImgButton", [](QWidget* p) { return new CHandImgButtonUI(p); });
  reg("HandImgSelectButton", "HandImgSelectButton", [](QWidget* p) { return new CHandImgSelectButtonUI(p); });
  reg("RedioMacroButton", "RedioMacroButton", [](QWidget* p) { return new CRedioMacroButtonUI(p); });
  reg("AudioRecord", "AudioRecord", [](QWidget* p) { return new CAudioRecordUI(p); });
  // The library's own palette control, which Qt does not have.
  reg("ColorPalette", "ColorPaletteUI", [](QWidget* p) { return new CColorPaletteUI(p); });

  // Editors and device pages: plain containers until their subsystems register their classes.
  for (const char* tag : {"LightControl", "MacroControl", "KeySetControl", "DeviceProfile", "ShootControl",
                          "MagicControl", "Voice6533Control", "KestrovaUSBDevice", "KestrovaKeyboardDevice",
                          "KestrovaMouseDevice", "KestrovaMousePadDevice", "KestrovaDO6533Device"}) {
    // On a later run the tag already has a creator (its placeholder or a subsystem's class), so a
    // class registered in between is not put back to a plain container; the custom controls above
    // are registered again on every run.
    if (const Entry* e = r.Find(QString::fromLatin1(tag)); e && e->creator) continue;
    reg(tag, tag, MakeContainer);
  }

  // The files are relative to the skin folder; each is loaded whenever a skin uses its tag.
  static const std::pair<const char*, const char*> kSubLayouts[] = {
      {"DeviceProfileUI", "XML/CustomControlXML/DeviceProfile.ui"},
      {"LightSetControlUI", "XML/CustomControlXML/LightControl.ui"},
      {"Voice6533SetControlUI", "XML/CustomControlXML/Voice6533Control.ui"},
      {"MagicSetControlUI", "XML/CustomControlXML/MagicControl.ui"},
      {"KeySetControlUI", "XML/CustomControlXML/KeySetControl.ui"},
      {"MacroSetControlUI", "XML/CustomControlXML/MacroControl.ui"},
      {"ShootKeySetControlUI", "XML/CustomControlXML/ShootControl.ui"},
      {"VirtualSetControlUI", "XML/CustomControlXML/VirtualSet.ui"},
  };
  for (const auto& [tag, file] : kSubLayouts) r.RegisterSubLayout(QString::fromLatin1(tag), QString::fromLatin1(file));
}

CSkinLoader::CSkinLoader(Builder builder) : builder_(std::move(builder)) {
  // QUiLoader resolves relative resource paths against its working directory; Load sets it again
  // because the folder may change after construction.
  setWorkingDirectory(QDir(SkinFolder()));
}

QWidget* CSkinLoader::Load(const QString& skinFile, QWidget* parent) {
  // Cleared on each call, so LastError and RefusedTags speak only of the latest Load.
  refused_.clear();
  lastError_.clear();
  setWorkingDirectory(QDir(SkinFolder()));
  QByteArray bytes;
  QString why;
  if (!ReadSkinFile(skinFile, &bytes, &why)) {
    lastError_ = QStringLiteral("cannot read ") + why;
    TraceF("skin file %s: %s", qUtf8Printable(skinFile), qUtf8Printable(lastError_));
    return nullptr;
  }
  // Parsing the bytes already read keeps ReadSkinFile's size limit and checks; the base loader
  // never opens the path itself.
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  QWidget* root = load(&file, parent);
  if (!root) {
    lastError_ = errorString();
    TraceF("skin file %s failed to load: %s", qUtf8Printable(skinFile), qUtf8Printable(lastError_));
    return nullptr;
  }
  // FindControlByName names this file when it traces a missing control.
  root->setProperty("skinfile", skinFile);
  root->setProperty(kGroupScopeProperty, true);
  for (const QString& tag : refused_) {
    TraceF("skin file %s: no control class \"%s\", the control is left out", qUtf8Printable(skinFile),
           qUtf8Printable(tag));
  }
  return root;
}

QWidget* CSkinLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
  QWidget* w = nullptr;
  QString skinClass;
  // A widget from the builder wins, and its skin class is the tag as written.
  if (builder_) w = builder_(className, parent);
  if (w) {
    skinClass = className;
  } else if (const CControlRegistry::Entry* e = CControlRegistry::Instance().Find(className)) {
    skinClass = e->className;
    if (e->qtClass) {
      // The base loader builds the Qt class under the tag's own name.
      w = QUiLoader::createWidget(className, parent, name);
    } else if (e->creator) {
      w = e->creator(parent);
    } else if (!e->subLayout.isEmpty()) {
      // Sub-layouts are built by a loader of their own with the same callback.
      CSkinLoader sub(builder_);
      // A fresh loader with the same builder builds the sub-layout; it clears and traces its own
      // refused tags, and a nested sub-layout recurses the same way.
      w = sub.Load(e->subLayout, parent);
      // Recorded as the tag with its file, e.g. "LightSetControlUI
      // (XML/CustomControlXML/LightControl.ui)".
      if (!w) refused_.append(className + QStringLiteral(" (") + e->subLayout + QStringLiteral(")"));
      else skinClass = SkinClassOf(w);
    }
  } else {
    // An unknown tag makes no widget; Load traces it after the whole file is built.
    refused_.append(className);
  }
  if (!w) return nullptr;
  // The skin's name replaces any name the widget had, a sub-layout root's included, so lookups use
  // the outer skin's name.
  w->setObjectName(name);
  // Set only when empty, so a class that sets its own skinclass, or a sub-layout root already
  // marked by its inner load, keeps it.
  if (w->property("skinclass").toString().isEmpty()) w->setProperty("skinclass", skinClass);
  return w;
}

void AddToContainer(QWidget* container, QWidget* control) {
  if (!container || !control) return;
  // Only box layouts take an insert position; a grid, form or missing layout makes the control a
  // plain child.
  auto* box = qobject_cast<QBoxLayout*>(container->layout());
  if (!box) {
    control->setParent(container);
    // A widget given a new parent stays hidden until shown, even inside a visible container.
    control->show();
    return;
  }
  int at = box->count();
  // With three items and a trailing stretch, at becomes 2 and the stretch stays last.
  if (at > 0 && box->itemAt(at - 1)->spacerItem()) --at;
  box->insertWidget(at, control);
}

QWidget* FindControlByName(const QWidget* root, const QString& name, const char* expectedClass) {
  if (!root) {
    TraceF("control \"%s\" looked up without a window", qUtf8Printable(name));
    return nullptr;
  }
  // The root itself is matched first; findChild searches all descendants and returns one of
  // several with the same name.
  QWidget* w = root->objectName() == name ? const_cast<QWidget*>(root) : root->findChild<QWidget*>(name);
  if (!w) {
    const QString skin = root->property("skinfile").toString();
    // Names the skin file Load stored on the root, or else the root's object name.
    TraceF("skin %s has no control \"%s\"", qUtf8Printable(skin.isEmpty() ? root->objectName() : skin),
           qUtf8Printable(name));
    return nullptr;
  }
  // inherits walks the meta-object chain by class name, so a subclass of expectedClass passes;
  // FindControlAs passes T's class name here.
  if (expectedClass && !w->inherits(expectedClass)) {
    TraceF("control \"%s\" is a %s, not a %s", qUtf8Printable(name), w->metaObject()->className(), expectedClass);
    return nullptr;
  }
  return w;
}

}  // namespace kalven

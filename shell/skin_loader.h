#pragma once
// Windows and pages are built at run time from Qt Designer skin files under the skin folder.
// The loader creates only classes on its registry: Qt's own widgets the skins use, the
// custom controls, the classes other subsystems register (editors, device pages) and the
// sub-layout tags, which build another skin file with the same callback.
#include <QString>
#include <QUiLoader>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace kalven {

// The skin folder (AppFolder()/skin unless a test or tool points elsewhere).
QString SkinFolder();
void SetSkinFolder(const QString& folder);
// Absolute path of a file in the skin folder (absolute paths are returned as they are).
QString SkinPath(const QString& relative);

// Larger skin files are none of this program's: its biggest is some tens of kilobytes.
inline constexpr qint64 kMaxSkinFileBytes = 4 << 20;
// The bytes of a skin file (a path relative to the skin folder, or absolute), read with
// ReadRegularFile: never blocking on a FIFO, never through a link as the file's own name,
// never more than kMaxSkinFileBytes. False, with *why set, when it cannot be read.
bool ReadSkinFile(const QString& file, QByteArray* bytes, QString* why = nullptr);

using ControlCreator = std::function<QWidget*(QWidget* parent)>;

// The class name a control answers to ("SelectPanel", "DeviceKeyButton", "OptionUI", ...).
QString SkinClassOf(const QObject* control);

class CControlRegistry {
 public:
  static CControlRegistry& Instance();

  // A later registration of the same tag replaces the earlier one, so a subsystem can put
  // its real class in place of the plain container registered for its tag.
  void RegisterControl(const QString& tag, const QString& className, ControlCreator creator);
  void RegisterSubLayout(const QString& tag, const QString& skinFile);

  struct Entry {
    QString className;
    ControlCreator creator;  // empty for sub-layouts and Qt's own classes
    QString subLayout;       // skin file of a sub-layout tag
    bool qtClass = false;    // created by QUiLoader itself under the tag's own name
  };
  // Tag names are compared without regard to case.
  const Entry* Find(const QString& tag) const;
  std::vector<QString> Tags() const;

 private:
  CControlRegistry();
  void RegisterQtClass(const QString& qtClass, const QString& className);
  std::map<QString, Entry> entries_;  // key: lower-case tag
};

// Registers the custom controls, the placeholders for editor and device classes and the
// sub-layout tags. Safe to call more than once.
void RegisterShellControls();

class CSkinLoader : public QUiLoader {
 public:
  // The window's builder callback, asked first for every tag; nullptr means "not mine".
  using Builder = std::function<QWidget*(const QString& tag, QWidget* parent)>;

  explicit CSkinLoader(Builder builder = {});

  // Builds a skin file (relative to the skin folder). Returns nullptr and traces the reason
  // when the file is missing or does not parse.
  QWidget* Load(const QString& skinFile, QWidget* parent = nullptr);
  QString LastError() const { return lastError_; }
  // Tags the last load met that are on no list (their controls are missing).
  const QStringList& RefusedTags() const { return refused_; }

  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override;

 private:
  Builder builder_;
  QString lastError_;
  QStringList refused_;
};

// Adds a control to a container as the library's Add does: into the container's box
// layout before its trailing stretch when it has one, else as a freely placed child.
void AddToContainer(QWidget* container, QWidget* control);

// Finds a control by name below root. A missing control or one of another class is
// traced (naming the skin and the control) and nullptr returned: skins are edited by hand.
QWidget* FindControlByName(const QWidget* root, const QString& name, const char* expectedClass = nullptr);

template <class T>
T* FindControlAs(const QWidget* root, const QString& name) {
  QWidget* w = FindControlByName(root, name, T::staticMetaObject.className());
  return qobject_cast<T*>(w);
}

}  // namespace kalven

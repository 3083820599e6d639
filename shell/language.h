#pragma once
// Texts the user sees are language ids resolved from the language file chosen in
// "Language.config". A control holds its id in the "textid" property (and "tooltipid",
// "titleid", "itemids" for tooltips, window titles and combo items); switching the
// language re-resolves every id of every open window.
#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "shell/language_parse.h"

class QWidget;

namespace kalven {

class CLanguage {
 public:
  static CLanguage& Instance();

  // Loads a language file (relative to the skin folder). On failure the current texts
  // stay and false is returned.
  bool LoadLanguage(const QString& file);
  void SetLanguageName(const QString& name) { name_ = name; }
  QString LanguageName() const { return name_; }
  QString LanguageFile() const { return file_; }
  bool Has(const QString& id) const { return texts_.contains(id); }
  // The text of an id; the id itself when the file has no such text.
  QString Text(const QString& id) const;
  QStringList Ids() const { return texts_.keys(); }

  // Resolves every id below root (root included).
  void ApplyTexts(QWidget* root) const;
  // Resolves the ids of every top-level widget of the application.
  void ReloadText() const;

 private:
  QString name_, file_;
  QHash<QString, QString> texts_;
};

// UserConfigFolder()/settings.ini and AppFolder()/DefaultData/Language.config.
QString AppSettingsPath();
QString LanguageConfigPath();

// Stores the id (the file and its folder are created when missing); false when it cannot be written.
bool WriteLanguageId(const QString& settingsPath, int id);

// The shared fonts of the main window, rebuilt with the face a language needs.
struct FontTableRow {
  int id;
  int pixelSize;
  bool underline;
  bool bold;
};
inline constexpr int kDefaultFontSize = 14;
inline constexpr FontTableRow kFontTable[] = {
    {0, 15, false, false},  {1, 14, true, false},  {2, 18, false, false},  {3, 30, false, false},
    {4, 16, false, false},  {5, 20, false, false}, {6, 22, false, false},  {7, 14, false, false},
    {8, 12, false, false},  {9, 11, false, false}, {10, 10, false, false}, {11, 28, false, false},
    {50, 18, false, true},
};
inline constexpr const char* kLanguageFontFace = "Verdana Unicode MS";

class CFontTable {
 public:
  static CFontTable& Instance();
  // Removes every font and adds the table's rows with the face.
  void Rebuild(const QString& face);
  void Clear() { fonts_.clear(); }
  bool Has(int id) const { return fonts_.contains(id); }
  // The font of an id; the default font (size kDefaultFontSize) for an id not in the table.
  QFont Font(int id) const;
  QString Face() const { return face_; }
  int Rebuilds() const { return rebuilds_; }

 private:
  QHash<int, QFont> fonts_;
  QString face_;
  int rebuilds_ = 0;
};

// Applies a language of "Language.config" to every open window and stores its id. The
// current index is process-wide (-1 until a language was applied).
class CLanguageSwitch : public QObject {
  Q_OBJECT
 public:
  static CLanguageSwitch& Instance();
  int CurrentIndex() const { return current_; }
  // The user's choice: shows the language and stores it in settings.ini. Does nothing when
  // index is the current one; false when the language is not applied (same index, no such
  // entry, its file does not load).
  bool ApplyLanguage(int index, QWidget* mainWindow = nullptr);
  // Shows the stored choice, or the desktop's language when there is none; writes nothing.
  bool ApplyStoredLanguage(QWidget* mainWindow = nullptr);

 Q_SIGNALS:
  // After the texts of every window were reloaded: windows with texts of their own follow.
  void languageApplied(int index);

 private:
  bool Apply(int index, QWidget* mainWindow, bool store);

  int current_ = -1;
};

// Gives a control a text id and shows its text now.
void SetTextId(QWidget* control, const QString& id);
void SetTooltipId(QWidget* control, const QString& id);

}  // namespace kalven

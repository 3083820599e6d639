/*
 * Keeps the id-to-text map of the current language and pushes its texts into widgets that carry id
 * properties. CLanguage::LoadLanguage replaces the map, and ApplyTexts or ReloadText then read
 * each widget's "textid", "tooltipid", "titleid" and "itemids" properties and resolve them.
 * CLanguageSwitch drives a change in this order: it reads Language.config, rebuilds the shared
 * font table when needed, loads the file, reloads every window, may store the choice, and then
 * signals. CFontTable builds one QFont per row of kFontTable.
 */
#include "shell/language.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QWidget>

#include "shell/ini_guard.h"
#include "platform/folders.h"
#include "platform/trace.h"
#include "shell/skin_loader.h"

namespace kalven {

CLanguage& CLanguage::Instance() {
  static CLanguage language;
  return language;
}

bool CLanguage::LoadLanguage(const QString& file) {
  QByteArray bytes;
  QString error;
  if (!ReadSkinFile(file, &bytes, &error)) {
    TraceF("language file cannot be read: %s", qUtf8Printable(error));
    return false;
  }
  QHash<QString, QString> texts;
  if (!ParseLanguageTexts(bytes, texts, &error)) {
    TraceF("language file %s: %s", qUtf8Printable(SkinPath(file)), qUtf8Printable(error));
    return false;
  }
  // The map and the file name change only after reading and parsing both succeeded, so a broken
  // file leaves the previous language fully in place.
  texts_ = std::move(texts);
  file_ = file;
  return true;
}

QString CLanguage::Text(const QString& id) const {
  auto it = texts_.constFind(id);
  // An id with no text resolves to itself, so a missing translation shows its id rather than an
  // empty control.
  return it == texts_.constEnd() ? id : *it;
}

namespace {
void ApplyOne(const CLanguage& lang, QWidget* w) {
  const QString textId = w->property("textid").toString();
  // Only widgets with a "text" Qt property take the text. For any other widget the id is ignored
  // here.
  if (!textId.isEmpty() && w->metaObject()->indexOfProperty("text") >= 0) w->setProperty("text", lang.Text(textId));
  const QString tipId = w->property("tooltipid").toString();
  if (!tipId.isEmpty()) w->setToolTip(lang.Text(tipId));
  const QString titleId = w->property("titleid").toString();
  if (!titleId.isEmpty()) {
    // A widget with a "title" property, such as a group box, gets the text there. Any other widget
    // gets it as its window title.
    if (w->metaObject()->indexOfProperty("title") >= 0) {
      w->setProperty("title", lang.Text(titleId));
    } else {
      w->setWindowTitle(lang.Text(titleId));
    }
  }
  const QString itemIds = w->property("itemids").toString();
  if (!itemIds.isEmpty()) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Ids are split on ';' and trimmed. With "a; b" on a combo of three items, items 0 and 1 get
      // the texts of "a" and "b" and item 2 keeps its text. Ids beyond the item count are ignored.
      const QStringList ids = itemIds.split(QLatin1Char(';'));
      for (int i = 0; i < ids.size() && i < combo->count(); ++i) combo->setItemText(i, lang.Text(ids[i].trimmed()));
    }
  }
}
}  // namespace

void CLanguage::ApplyTexts(QWidget* root) const {
  if (!root) return;
  ApplyOne(*this, root);
  // findChildren searches all descendants by default, so nested pages below root are resolved too.
  for (QWidget* w : root->findChildren<QWidget*>()) ApplyOne(*this, w);
}

void CLanguage::ReloadText() const {
  for (QWidget* top : QApplication::topLevelWidgets()) ApplyTexts(top);
}

void SetTextId(QWidget* control, const QString& id) {
  if (!control) return;
  control->setProperty("textid", id);
  // The property is stored before the text is set, so a later ReloadText re-resolves this control
  // in the new language.
  if (control->metaObject()->indexOfProperty("text") >= 0) control->setProperty("text", CLanguage::Instance().Text(id));
}

void SetTooltipId(QWidget* control, const QString& id) {
  if (!control) return;
  control->setProperty("tooltipid", id);
  control->setToolTip(CLanguage::Instance().Text(id));
}

QString AppSettingsPath() { return QString::fromStdString((UserConfigFolder() / "settings.ini").string()); }

QString LanguageConfigPath() {
  return QString::fromStdString((AppFolder() / "DefaultData" / "Language.config").string());
}

bool WriteLanguageId(const QString& settingsPath, int id) {
  // QSettings is opened only when the guard reports the file missing or kept. When the guard moves
  // the file aside, nothing is written and false is returned.
  if (!GuardIniFile(settingsPath)) return false;
  QSettings settings(settingsPath, QSettings::IniFormat);
  settings.setValue(QLatin1String(kLanguageSettingKey), id);
  // sync writes now, so status reports a write failure here and not only when settings is
  // destroyed.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    TraceF("the language choice cannot be stored in %s", qUtf8Printable(settingsPath));
    return false;
  }
  Trace("写成功！");
  return true;
}

CFontTable& CFontTable::Instance() {
  static CFontTable table;
  return table;
}

void CFontTable::Rebuild(const QString& face) {
  fonts_.clear();
  face_ = face;
  for (const FontTableRow& row : kFontTable) {
    QFont f(face);
    f.setPixelSize(row.pixelSize);
    f.setUnderline(row.underline);
    f.setBold(row.bold);
    fonts_.insert(row.id, f);
  }
  ++rebuilds_;
}

QFont CFontTable::Font(int id) const {
  auto it = fonts_.constFind(id);
  if (it != fonts_.constEnd()) return *it;
  QFont f(face_);
  f.setPixelSize(kDefaultFontSize);
  return f;
}

CLanguageSwitch& CLanguageSwitch::Instance() {
  static CLanguageSwitch instance;
  return instance;
}

bool CLanguageSwitch::ApplyLanguage(int index, QWidget* mainWindow) { return Apply(index, mainWindow, true); }

bool CLanguageSwitch::Apply(int index, QWidget* mainWindow, bool store) {
  // Asking for the current index reloads nothing. The first apply always passes because current_
  // starts at -1.
  if (index == current_) return false;
  // The list is read again on every switch. index is a position in this list, not a Language_ID.
  const std::vector<LanguageEntry> languages = ReadLanguageConfig(LanguageConfigPath().toStdString());
  if (index < 0 || static_cast<size_t>(index) >= languages.size()) {
    TraceF("language %d is not in Language.config; the language stays", index);
    return false;
  }
  const LanguageEntry& entry = languages[static_cast<size_t>(index)];
  // The languages at these places need the wide face; leaving one of them rebuilds too.
  auto wideFace = [](int i) { return i == 15 || i == 0 || i == 2; };
  // current_ == -1 makes the first apply build the font table, whatever language it picks.
  if (wideFace(index) || wideFace(current_) || current_ == -1)
    CFontTable::Instance().Rebuild(QString::fromLatin1(kLanguageFontFace));
  CLanguage& lang = CLanguage::Instance();
  if (!lang.LoadLanguage(entry.file)) return false;
  // current_ moves only after the file loaded, so a failed load keeps the old index and the same
  // index can be tried again.
  current_ = index;
  lang.SetLanguageName(entry.name);
  lang.ReloadText();
  // The stored value is the entry's Language_ID, which ReadLanguageIndex maps back to a position
  // at the next start.
  if (store) WriteLanguageId(AppSettingsPath(), entry.id);
  if (mainWindow) mainWindow->update();
  // Listeners run after every widget with ids was reloaded. updateGeometry comes after them so
  // layouts also see texts that the listeners set.
  Q_EMIT languageApplied(index);
  if (mainWindow) mainWindow->updateGeometry();
  return true;
}

bool CLanguageSwitch::ApplyStoredLanguage(QWidget* mainWindow) {
  const std::vector<LanguageEntry> languages = ReadLanguageConfig(LanguageConfigPath().toStdString());
  if (languages.empty()) {
    Trace("Language.config is missing or unreadable: the skin's own texts stay");
    return false;
  }
  // store is false, so showing the stored or desktop choice at start never rewrites settings.ini.
  return Apply(ReadLanguageIndex(languages, AppSettingsPath(), DesktopLanguageId()), mainWindow, false);
}

}  // namespace kalven

/*
 * Turns key codes and catalogue text keys into the names shown to the user. KeyFunctionName checks
 * for a macro code first, then names each part from NameTextKeys through NameOfTextKey and joins
 * them with '+', and last falls back to the code's bytes in hex.
 */
#include "keys/ui/key_names.h"

#include <QStringList>

#include "keys/key_catalogue.h"
#include "shell/language.h"

namespace kalven {

QString NameOfTextKey(std::string_view textKey) {
  const QString id = QString::fromUtf8(textKey.data(), static_cast<qsizetype>(textKey.size()));
  if (id.isEmpty()) return id;
  const CLanguage& language = CLanguage::Instance();
  if (language.Has(id)) return language.Text(id);
  // The skin labels the mouse's buttons and game mode under the same key with "_text".
  const QString labelId = id + QStringLiteral("_text");
  if (language.Has(labelId)) return language.Text(labelId);
  QString name = id;
  // Only the first matching prefix is stripped: "mouse_key_DPI_add" becomes "DPI add" once
  // underscores turn into spaces.
  for (QLatin1StringView prefix : {QLatin1StringView("keyboard_key_"), QLatin1StringView("mouse_key_")}) {
    if (name.startsWith(prefix)) {
      name = name.mid(prefix.size());
      break;
    }
  }
  return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString KeyFunctionName(KeyCode code, const std::vector<MacroEntry>& macros) {
  if (IsMacroCode(code)) {
    // A is the macro's index in `macros`; an index past the list or an unnamed entry reads
    // one-based, so A = 0 gives "Macro 1".
    if (code.a < macros.size() && !macros[code.a].name.empty()) return QString::fromStdString(macros[code.a].name);
    return QStringLiteral("Macro %1").arg(code.a + 1);
  }
  const std::vector<std::string_view> parts = NameTextKeys(code);
  if (!parts.empty()) {
    QStringList names;
    for (std::string_view part : parts) names.push_back(NameOfTextKey(part));
    return names.join(QLatin1Char('+'));
  }
  // Each byte as two uppercase hex digits: {0x20, 0x05, 0xFF}, whose usage no keyboard entry has,
  // reads "20 05 FF".
  return QStringLiteral("%1 %2 %3")
      .arg(code.type, 2, 16, QLatin1Char('0'))
      .arg(code.a, 2, 16, QLatin1Char('0'))
      .arg(code.b, 2, 16, QLatin1Char('0'))
      .toUpper();
}

}  // namespace kalven

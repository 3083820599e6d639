// Renders a skin file, or the main window with one device page, to PNG without a display.
//   kalven_skin_render <skin file relative to the skin folder> <out.png>
//   kalven_skin_render --main <page 0-3 or -1> <out.png>
// KALVEN_SKIN_LANGUAGE picks the language file (default: the first of Language.config),
// KALVEN_SKIN_DPI the main window's scale (96, 144 or 192); the main window's layout
// faults are listed on standard error and make the exit status 3.
#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"
#include "shell/language.h"
#include "shell/skin_loader.h"
#include "shell/skin_preview.h"
#include "shell/skin_window.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <skin.ui> <out.png> | --main <page> <out.png>\n", argv[0]);
    return 2;
  }
  kalven::RegisterShellControls();
  QString language;
  if (const char* l = std::getenv("KALVEN_SKIN_LANGUAGE")) language = QString::fromLocal8Bit(l);
  if (language.isEmpty()) {
    const auto entries =
        kalven::ReadLanguageConfig((kalven::AppFolder() / "DefaultData" / "Language.config").string());
    if (!entries.empty()) language = entries.front().file;
  }
  if (!language.isEmpty()) kalven::CLanguage::Instance().LoadLanguage(language);

  QImage image;
  const char* out = nullptr;
  if (std::strcmp(argv[1], "--main") == 0) {
    if (argc < 4) return 2;
    const char* dpiText = std::getenv("KALVEN_SKIN_DPI");
    const int dpi = dpiText ? std::atoi(dpiText) : 96;
    auto main = kalven::ComposeMainWindow(std::atoi(argv[2]), kalven::IsSupportedDpi(dpi) ? dpi : 96);
    if (main) image = kalven::RenderWidget(main.get());
    out = argv[3];
    if (main) {
      const QStringList faults = kalven::FindLayoutFaults(main.get());
      for (const QString& f : faults) std::fprintf(stderr, "%s\n", qUtf8Printable(f));
      if (!faults.isEmpty() && !image.isNull()) {
        image.save(QString::fromLocal8Bit(out));
        return 3;
      }
    }
  } else {
    image = kalven::RenderSkinFile(QString::fromLocal8Bit(argv[1]));
    out = argv[2];
  }
  if (image.isNull() || !image.save(QString::fromLocal8Bit(out))) {
    std::fprintf(stderr, "rendering failed\n");
    return 1;
  }
  return 0;
}

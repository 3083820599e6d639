#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "profiles/ui/device_profile_ui.h"
#include "shell/language.h"
#include "shell/skin_loader.h"

int main(int argc, char** argv) {
  // No display on build and test machines; the offscreen platform renders everything.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Factory data and skin come from the source tree, which the tests only read.
  setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
  QApplication app(argc, argv);
  kalven::SetSkinFolder(QStringLiteral(KALVEN_SOURCE_DIR "/skin"));
  kalven::RegisterShellControls();
  kalven::RegisterProfileControls();
  kalven::CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_en.xml"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "app/app_startup.h"

int main(int argc, char** argv) {
  // No display on build and test machines; the offscreen platform renders everything.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
  // The window follows the desktop's language until one is chosen; the tests read English texts.
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
  setenv("LANG", "C.UTF-8", 1);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  kalven::RegisterProgramControls();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

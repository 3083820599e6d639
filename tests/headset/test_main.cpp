#include <gtest/gtest.h>

#ifdef KALVEN_TEST_WITH_UI
#include <QApplication>
#include <cstdlib>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef KALVEN_TEST_WITH_UI
  // The editor tests build real widgets; no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}

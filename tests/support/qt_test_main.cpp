// Runs a test binary inside a QApplication, so widgets and queued calls work offscreen.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef QUORVANE_TEST_BINARY_DIR
  // A private runtime folder, so Qt neither warns nor uses the user's.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    qputenv("XDG_RUNTIME_DIR", QUORVANE_TEST_BINARY_DIR "/xdg-runtime");
#endif
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

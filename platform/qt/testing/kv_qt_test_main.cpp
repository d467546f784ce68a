// main() of the window rooms' test binaries: a QApplication on the offscreen
// platform (unless QT_QPA_PLATFORM chooses another, as scripts/with-xvfb
// does), then every GoogleTest test.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

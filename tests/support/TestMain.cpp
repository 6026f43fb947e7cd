#include <QApplication>
#include <gtest/gtest.h>

// Widgets, printing and the clipboard need an application object; unit tests run it offscreen.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include <QApplication>
#include <gtest/gtest.h>
#include <string_view>

// Widgets, printing and the clipboard need an application object; unit tests run it offscreen.
int main(int argc, char **argv) {
    // Listing the tests needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--gtest_list_tests")
            qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

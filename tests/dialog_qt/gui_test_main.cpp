// The entry of the wizard window's tests: every test runs offscreen, inside one
// QApplication that lives for the whole program (Qt allows one per process).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Set before the application exists, so no test ever opens a real window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Test entry for tests that need Qt's event loop or widgets: one QApplication
// for the whole run (offscreen platform, set by the test registration).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

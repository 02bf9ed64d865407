// Test main for tests that need a Qt GUI application (GL contexts, widgets, dialogs).
#include "GLTestContext.h"
#include "ModalBoxWatcher.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef KESTROVA_TEST_APPLICATION_HEADER
#include KESTROVA_TEST_APPLICATION_HEADER
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Without a display (listing tests at build time) the offscreen platform still lets Qt start.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef KESTROVA_TEST_APPLICATION_CLASS
    KESTROVA_TEST_APPLICATION_CLASS application(argc, argv);
#else
    QApplication application(argc, argv);
#endif
    // Settings written by the code under test go to a store of this run, never the user's own.
    QTemporaryDir settingsDirectory;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDirectory.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDirectory.path());
    ModalBoxWatcher::instance().start();
    const int result = RUN_ALL_TESTS();
    releaseGLTestContext();
    return result;
}

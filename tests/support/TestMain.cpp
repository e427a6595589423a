// Shared main for the test executables: a QApplication on the offscreen platform
// (so widget tests work and non-widget tests lose nothing), a private scratch
// settings store, a private empty home folder (a window opened on the home
// folder lists and measures it, and the user's real one can be huge), and the
// French interface unless a test switches it.
#include "core/Lang.h"
#include "core/Settings.h"
#include "platform/DecodeHelper.h"

#include <QApplication>
#include <ctime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    tzset();
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    Settings::useStore(settingsDir.filePath(QStringLiteral("settings.json")));
    Lang::setForTesting(false);
#ifdef TARVELO_DECODER
    DecodeHelper::setProgram(TARVELO_DECODER);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    Settings::useStore(QString());
    return result;
}

#include "selftest/SelfTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMainWindow>
#include <clocale>
#include <cstring>

namespace {

bool wantsSelfTest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--selftest") == 0)
            return true;
    return false;
}

// Archive member names are converted through the C library's character type, so
// the self-test, which never creates a GUI application, sets it up itself.
void useEnvironmentCharacterType()
{
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (!chosen || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace

int main(int argc, char** argv)
{
    if (wantsSelfTest(argc, argv)) {
        QCoreApplication app(argc, argv); // sets the C library's locale from the environment
        useEnvironmentCharacterType();
        return SelfTest::run();
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarvelo"));
    window.setMinimumSize(640, 400);
    window.resize(1100, 700);
    window.show();
    return app.exec();
}

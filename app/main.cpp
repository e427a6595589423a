#include "app/AppDelegate.h"
#include "app/LaunchArgs.h"
#include "app/QuitDeadline.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "core/LocalZone.h"
#include "core/Sys.h"
#include "platform/DetachedWork.h"
#include "platform/LargeBlocks.h"
#include "selftest/SelfTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>

namespace {

// Archive member names are converted through the C library's character type, so
// the self-test, which never creates a GUI application, sets it up itself.
void useEnvironmentCharacterType()
{
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (!chosen || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace

// The window's run, from the application object to its end; outside any
// namespace, as the resources' initialisation requires.
static int runWindow(int& argc, char** argv, const std::vector<std::string>& args);

int main(int argc, char** argv)
{
    Platform::giveLargeBlocksBack();
    LocalZone::pin();
    Sys::raiseDescriptorLimit();
    const std::vector<std::string> args = LaunchArgs::fromArgv(argc, argv);
    if (LaunchArgs::wantsSelfTest(args)) {
        QCoreApplication app(argc, argv); // sets the C library's locale from the environment
        useEnvironmentCharacterType();
        // A reader that stops early (a pager, "head") must not kill the run before
        // it removes its scratch folder: failed writes are simply lost.
        std::signal(SIGPIPE, SIG_IGN);
        return SelfTest::run();
    }
    // Everything of the window is gone here; a status read may still be held.
    DetachedWork::exitProcess(runWindow(argc, argv, args));
}

static int runWindow(int& argc, char** argv, const std::vector<std::string>& args)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(tarvelo);
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QApplication::setDesktopFileName(QStringLiteral("tarvelo"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvelo"), QIcon(QStringLiteral(":/tarvelo/tarvelo.svg"))));

    // A relaunch (language or side count changed) starts while the old instance
    // is still quitting: it takes the socket over instead of handing folders to it.
    const std::vector<std::string> rest(args.begin() + std::min<size_t>(1, args.size()), args.end());
    const bool relaunch = std::find(rest.begin(), rest.end(), "--relaunch") != rest.end();
    // Checked later, off the main thread: a folder argument on a slow disk or a
    // server must not hold the window back.
    const std::vector<std::string> folders = LaunchArgs::candidates(rest, LaunchArgs::currentDirectory());

    SingleInstance instance;
    if (!relaunch) {
        // A running instance that answered, yes or no, is the only window: a
        // refused hand-over ends this start as well, never as a second window,
        // and so does one that took the connection and never answered.
        const SingleInstance::HandOver handed = instance.handOver(folders);
        if (handed != SingleInstance::HandOver::noInstance)
            return handed == SingleInstance::HandOver::accepted ? 0 : 1;
    }
    instance.listen(relaunch);

    AppDelegate delegate(folders, &instance);
    // Goes before the delegate it calls; its handler stays until the process ends.
    QuitSignals quitOnSignal;
    // A second signal while the first one's question is open means "Quit";
    // once the quit has begun, a signal changes nothing.
    quitOnSignal.onRepeat = [&delegate] { delegate.quitNow(); };
    quitOnSignal.quitBegun = [&delegate] { return delegate.terminated(); };
    delegate.applicationDidFinishLaunching();
    const int code = app.exec();
    delegate.applicationWillExit();
    // The tabs and settings were stored as the loop ended; they reach the file
    // now, before anything that may wait on a mount that no longer answers
    // (the quit only told the transfer worker and the background work to stop).
    QuitDeadline::armOnceSettingsWritten(code);
    return code;
}

// The reports kept at the last quit come in a box as the window shows. A quit
// that begins while that box is open, as SIGTERM from a session that ends
// does (its quit closes every window first), is no answer: the reports stay
// for the next start.
#include "AppFixture.h"
#include "BoxAtQuit.h"
#include "app/LateReports.h"
#include "app/QuitSignals.h"
#include "core/Lang.h"

#include <csignal>
#include <unistd.h>

namespace {

TEST(KeptReportsAtQuit, AQuitOverTheKeptReportsKeepsThemForTheNextStart)
{
    AppFixture f;
    const std::string a = f.dir("A"), b = f.dir("B");
    const QStringList reports{QStringLiteral("Extraction arrêtée\n« arch.tar » : ce qui a été extrait se trouve dans /x")};
    Settings::set(QString::fromLatin1(LateReports::kKey), reports);
    QuitSignals quitOnSignal;

    const BoxAtQuit shown = quitOverABox(
        Lang::text("Reported as Tarvelo last quit", "Signalé à la dernière fermeture de Tarvelo"),
        [&] { f.start({a, b}); }, [] { ::kill(::getpid(), SIGTERM); });
    ASSERT_TRUE(shown.shown) << "the kept reports never showed";
    EXPECT_EQ(shown.code, 0);
    EXPECT_TRUE(shown.closed) << "the quit left the box open";
    EXPECT_TRUE(f.app->terminated());
    f.app->applicationWillExit();
    EXPECT_EQ(LateReports::kept(), reports);
}

} // namespace

// Connects to one address as the network window does, through the desktop's
// real launcher, and prints the last status text and the number of beeps, one
// a line. A process of its own, because GIO reads the XDG folders and the
// desktop entries once per process: each run sees the environment it was given.
//   network_connect_helper ADDRESS
#include "core/Lang.h"
#include "platform/DesktopServices.h"
#include "support/EventWait.h"
#include "tools/NetworkTool.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

// The real services, but a beep is counted instead of heard.
class CountedBeeps : public Platform::DesktopServices {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Lang::setForTesting(true);
    auto owned = std::make_unique<CountedBeeps>();
    CountedBeeps* services = owned.get();
    Platform::DesktopServices::install(std::move(owned));
    QString said;
    NetworkTool::connect(QString::fromLocal8Bit(argv[1]), [&](const QString& text) { said = text; }, {});
    // Opening reports once, when the launch has an answer; the guard only ends a hang.
    if (!waitForEvents([&] { return !said.isEmpty(); }, 60000))
        return 3;
    std::printf("%s\n%d\n", said.toUtf8().constData(), services->beeps);
    return 0;
}

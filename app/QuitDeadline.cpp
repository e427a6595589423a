#include "app/QuitDeadline.h"

#include "core/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace QuitDeadline {

void arm(int code, std::chrono::milliseconds grace)
{
    try {
        std::thread([code, grace] {
            std::this_thread::sleep_for(grace);
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: quitting goes on as it would have anyway.
    }
}

void armOnceSettingsWritten(int code)
{
    Settings::waitUntilWritten(kSettingsWait);
    arm(code, kGrace);
}

} // namespace QuitDeadline

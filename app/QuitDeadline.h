#pragma once

#include <chrono>

// What follows the end of the event loop (objects torn down, the transfer
// worker joined, thread pools drained) can wait on a thread held in the
// kernel, such as a status read or a write on a mount whose server has stopped
// answering: nothing cancels it. What the user would miss is written before
// then, so once `grace` has passed the process ends there and then with `code`
// instead of staying until the server answers.
namespace QuitDeadline {

// How long the teardown may take once the settings are on disk.
inline constexpr std::chrono::seconds kGrace{2};
// How long the quit waits for the work it stopped to say how it ended.
inline constexpr std::chrono::milliseconds kReportWait{1000};
// How long the quit waits for the settings to reach the disk: a settings
// folder on a mount that stopped answering never does.
inline constexpr std::chrono::milliseconds kSettingsWait{2000};

void arm(int code, std::chrono::milliseconds grace);

// What the program does as its event loop returns `code`: waits until the
// settings stored at quit are on disk, kSettingsWait at most, then arms the
// deadline with kGrace.
void armOnceSettingsWritten(int code);

} // namespace QuitDeadline

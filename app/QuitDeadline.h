#pragma once

#include <chrono>

// What follows the end of the event loop (objects torn down, thread pools
// drained) can wait on a thread held in the kernel, such as a status read on a
// mount whose server has stopped answering: nothing cancels it. What the user
// would miss is written before then, so once `grace` has passed the process
// ends there and then with `code` instead of staying until the server answers.
namespace QuitDeadline {

void arm(int code, std::chrono::milliseconds grace);

} // namespace QuitDeadline

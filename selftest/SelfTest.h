#pragma once

// The built-in regression check run by `tarvelo --selftest`: no window, French
// output lines on standard output, 0 when every check passed, 1 otherwise.
namespace SelfTest {

int run();

} // namespace SelfTest

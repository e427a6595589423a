#pragma once

#include <QPoint>
#include <cstdint>

// Counts the presses of a multiple click from their times and places. A press
// continues the click when it comes within the interval of the previous one
// and no farther than the distance from it; otherwise it starts a new click.
// Times are the X server's millisecond clock, which wraps at 2^32.
class DoubleClick
{
public:
    DoubleClick(int intervalMs, int distance);

    // The click count this press makes: 1 for a single press, 2 for the
    // second press of a double-click, and so on.
    int press(std::uint32_t timeMs, QPoint at);

private:
    int interval_;
    int distance_;
    int count_ = 0;
    std::uint32_t last_ = 0;
    QPoint at_;
};

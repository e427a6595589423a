#include "app/extras/DoubleClick.h"

DoubleClick::DoubleClick(int intervalMs, int distance)
    : interval_(intervalMs), distance_(distance)
{
}

int DoubleClick::press(std::uint32_t timeMs, QPoint at)
{
    // Unsigned subtraction keeps the gap right across the clock's wrap.
    const std::uint32_t gap = timeMs - last_;
    const bool continues = count_ > 0 && gap <= std::uint32_t(interval_) && (at - at_).manhattanLength() <= distance_;
    count_ = continues ? count_ + 1 : 1;
    last_ = timeMs;
    at_ = at;
    return count_;
}

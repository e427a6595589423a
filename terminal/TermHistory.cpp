/*
 * Appends lines until the limit is reached, then swaps each new one into the oldest slot; reading
 * settles a line in place.
 */
#include "terminal/TermHistory.h"

#include <utility>

const TermLine& TermHistory::operator[](size_t i) const
{
    TermLine& line = slots_[slot(i)];
    line.settle();
    return line;
}

void TermHistory::push(TermLine& line)
{
    if (limit_ == 0)
        return;
    if (count_ < limit_) {
        // Not full yet: the ring has not turned, so the slots are the lines in order.
        slots_.push_back(std::move(line));
        // The caller is promised an empty line, whatever the move left behind.
        line = TermLine();
        ++count_;
        return;
    }
    std::swap(slots_[head_], line);
    // With three slots and head_ at 2, the oldest line is now in slot 0.
    head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
}

void TermHistory::clear()
{
    // The vector's own clear() would keep its capacity.
    std::vector<TermLine>().swap(slots_);
    head_ = 0;
    count_ = 0;
}

bool TermHistory::operator==(const TermHistory& other) const
{
    if (count_ != other.count_)
        return false;
    for (size_t i = 0; i < count_; ++i)
        if (!((*this)[i] == other[i]))
            return false;
    return true;
}

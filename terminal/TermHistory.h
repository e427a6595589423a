#pragma once

#include "terminal/TermLine.h"

#include <cstddef>
#include <iterator>
#include <vector>

// The scroll-back: the newest `limit` lines that left the top of the main
// screen, oldest first, in a ring. Adding a line is O(1) whatever the count:
// once the ring is full, the new line takes the oldest one's slot, and the
// oldest line's storage goes back to the caller to be used again. Lines keep
// the width they had when they left the screen. Reading a line settles it
// (TermLine), so the ring is logically constant but physically mutable.
class TermHistory {
public:
    explicit TermHistory(size_t limit) : limit_(limit) {}

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t limit() const { return limit_; }

    // Line i, 0 being the oldest.
    const TermLine& operator[](size_t i) const;
    const TermLine& front() const { return (*this)[0]; }
    const TermLine& back() const { return (*this)[count_ - 1]; }

    // Appends `line` (moved in, a pending blank staying pending). On return
    // `line` holds the storage of the line that dropped out, or nothing.
    void push(TermLine& line);
    // Forgets every line and gives their memory back.
    void clear();

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TermLine;
        using difference_type = std::ptrdiff_t;
        using pointer = const TermLine*;
        using reference = const TermLine&;
        const_iterator(const TermHistory* h, size_t i) : h_(h), i_(i) {}
        reference operator*() const { return (*h_)[i_]; }
        pointer operator->() const { return &(*h_)[i_]; }
        const_iterator& operator++()
        {
            ++i_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const TermHistory* h_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // Every line stored, as it lies (not settled), in no particular order;
    // also the storage of lines that dropped out and wait to be used again.
    size_t storedCount() const { return slots_.size(); }
    const TermLine& stored(size_t i) const { return slots_[i]; }

    // The same lines in the same order.
    bool operator==(const TermHistory& other) const;

private:
    size_t slot(size_t i) const
    {
        const size_t s = head_ + i;
        return s >= slots_.size() ? s - slots_.size() : s;
    }

    size_t limit_;
    mutable std::vector<TermLine> slots_;  // grows to `limit_`, then turns
    size_t head_ = 0;                      // slot of the oldest line
    size_t count_ = 0;
};

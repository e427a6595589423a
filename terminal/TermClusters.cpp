#include "terminal/TermClusters.h"

#include "terminal/TermLine.h"

#include <algorithm>
#include <bit>
#include <new>
#include <sys/mman.h>

namespace {

void appendCodePoint(QString& out, char32_t ch)
{
    if (QChar::requiresSurrogates(ch)) {
        out.append(QChar(QChar::highSurrogate(ch)));
        out.append(QChar(QChar::lowSurrogate(ch)));
    } else {
        out.append(QChar(char16_t(ch)));
    }
}

} // namespace

void TermClusters::Buckets::allocate(size_t count)
{
    release();
    void* p = mmap(nullptr, count * sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    heads = static_cast<uint32_t*>(p);
    mask = count - 1;
}

void TermClusters::Buckets::release()
{
    if (heads)
        munmap(heads, (mask + 1) * sizeof(uint32_t));
    heads = nullptr;
    mask = 0;
}

uint32_t TermClusters::hashOf(std::u32string_view text)
{
    // FNV-1a over the code points (clusters are a few of them), then mixed so
    // that the low bits, which pick the bucket, depend on every bit: without
    // that, clusters that differ in their marks crowd into few buckets.
    uint32_t h = 2166136261u;
    for (char32_t c : text) {
        h ^= uint32_t(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

uint32_t TermClusters::find(std::u32string_view text, uint32_t hash) const
{
    for (const Buckets* b : {&index_, &old_}) {
        if (b->heads == nullptr)
            continue;
        for (uint32_t at = b->heads[hash & b->mask]; at != 0;) {
            const Entry& e = entries_[at - 1];
            if (e.hash == hash && e.view() == text)
                return at;
            at = e.next;
        }
    }
    return 0;
}

// A cluster a cell names from now on survives the cycle under way.
void TermClusters::named(Entry& entry)
{
    if (entry.cycle != cycle_) {
        entry.cycle = cycle_;
        ++namedCount_;
    }
}

TermClusters::Joined TermClusters::join(char32_t base, char32_t mark, char32_t& joined)
{
    joined = base;
    if (base == TermCell::wideTail)
        return Joined::found;
    char32_t buffer[maxLength];
    size_t length = 0;
    if (isCluster(base)) {
        const size_t index = size_t(base - first);
        if (index >= entries_.size() || entries_[index].length == 0)
            return Joined::found;
        const std::u32string_view text = entries_[index].view();
        if (text.size() >= size_t(maxLength))
            return Joined::found;
        std::copy(text.begin(), text.end(), buffer);
        length = text.size();
    } else {
        buffer[length++] = base;
    }
    buffer[length++] = mark;
    const std::u32string_view text(buffer, length);
    const uint32_t hash = hashOf(text);
    if (const uint32_t at = find(text, hash)) {
        named(entries_[at - 1]);
        joined = first + char32_t(at - 1);
        return Joined::found;
    }
    if (full())
        return Joined::full;
    if (index_.heads == nullptr)
        index_.allocate(std::bit_ceil(capacity_));
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = uint32_t(entries_.size());
        entries_.emplace_back();
    }
    Entry& e = entries_[index];
    std::copy(text.begin(), text.end(), e.text);
    e.length = uint8_t(text.size());
    e.hash = hash;
    named(e);
    uint32_t& head = index_.head(hash);
    e.next = head;
    head = index + 1;
    joined = first + char32_t(index);
    return Joined::made;
}

void TermClusters::beginCycle()
{
    phase_ = Phase::marking;
    ++cycle_;
    namedCount_ = 0;
    markAt_ = 0;
}

size_t TermClusters::markLine(const TermLine& line)
{
    // Every stored cell counts, also those of a line marked blank and not yet
    // filled: keeping a cluster too long is harmless, dropping one is not.
    const auto& cells = static_cast<const std::vector<TermCell>&>(line);
    for (const TermCell& cell : cells)
        if (isCluster(cell.ch)) {
            const size_t index = size_t(cell.ch - first);
            if (index < entries_.size())
                named(entries_[index]);
        }
    if (!cells.empty())
        cellsPerLine_ = cells.size();
    return cells.size();
}

// Every entry named in this cycle is known now: they go into a fresh index
// sized for twice their number, bucket by bucket as the sweep passes.
void TermClusters::beginSweep()
{
    std::swap(index_, old_);
    index_.allocate(std::bit_ceil(std::max(minCapacity, 2 * namedCount_ + 2)));
    sweepAt_ = 0;
    phase_ = Phase::sweeping;
}

void TermClusters::sweep(size_t buckets)
{
    const size_t count = old_.mask + 1;
    bool freed = false;
    for (; buckets != 0 && sweepAt_ < count; --buckets, ++sweepAt_) {
        uint32_t at = old_.heads[sweepAt_];
        old_.heads[sweepAt_] = 0;
        while (at != 0) {
            Entry& e = entries_[at - 1];
            const uint32_t next = e.next;
            if (e.cycle == cycle_) {
                uint32_t& head = index_.head(e.hash);
                e.next = head;
                head = at;
            } else {
                e.length = 0;
                e.next = 0;
                free_.push_back(at - 1);
                freed = true;
            }
            at = next;
        }
    }
    if (freed)
        ++generation_;
    if (sweepAt_ < count)
        return;
    old_.release();
    phase_ = Phase::idle;
    capacity_ = std::max(minCapacity, 2 * size() + 2);
    // The next cycle begins halfway to the capacity, so it has the other half
    // to run in.
    startAt_ = size() + (capacity_ - size()) / 2;
}

// Work for one step: what is left of the cycle, spread over a quarter of the
// room that is left, so the cycle ends long before the table fills.
size_t TermClusters::stepUnits(size_t storedLines) const
{
    size_t left = 0;
    if (phase_ == Phase::marking) {
        left += (storedLines > markAt_ ? storedLines - markAt_ : 0) * (cellsPerLine_ + 1);
        left += sweepCost * (index_.mask + 1);
    } else if (phase_ == Phase::sweeping) {
        left += sweepCost * (old_.mask + 1 - sweepAt_);
    }
    const size_t room = capacity_ > size() ? capacity_ - size() : 1;
    return 4 * left / room + 64;
}

void TermClusters::append(char32_t ch, QString& out) const
{
    if (ch == TermCell::wideTail)
        return;
    if (!isCluster(ch)) {
        appendCodePoint(out, ch);
        return;
    }
    const size_t index = size_t(ch - first);
    if (index < entries_.size())
        for (char32_t c : entries_[index].view())
            appendCodePoint(out, c);
}

#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

struct TermLine;

// The grapheme clusters of one screen: a character followed by the marks
// joined to it (combining accents, zero-width joiners, variation selectors).
// A cell holds one 32-bit value, so each cluster is stored once in its
// screen's table and cells hold its code, a value above the Unicode range.
//
// A cluster keeps at most `maxLength` code points (a mark beyond that is
// dropped). Clusters no cell names any more are forgotten and their codes used
// again, by a collection that runs a little at a time while new clusters are
// made, so no single step of output pays for the whole table: a cycle marks
// the clusters the screen's lines name (the screens at once, the history a few
// lines per step), then sweeps the table a few buckets per step, moving the
// clusters still named into a fresh index and freeing the rest. A cluster made
// or looked up while a cycle runs counts as named, so a cell written meanwhile
// never loses its cluster. A cycle begins halfway to the table's capacity and
// is paced to end well before it; after it the capacity becomes at least twice
// what is still in use, so the table stays within a small multiple of the
// screen's cells (or `minCapacity`), and a mark is never dropped for want of
// room.
class TermClusters {
public:
    static constexpr char32_t first = 0x200000;
    static constexpr int maxLength = 16;
    static constexpr size_t minCapacity = size_t(1) << 16;

    static bool isCluster(char32_t ch) { return ch >= first; }

    // The cell value of `base` (a character or a cluster of this table) with
    // `mark` joined to it: `base` itself when the cluster is at its longest.
    // `made`: a cluster was made for it, and the screen owes the collection a
    // step (`collect`); `full`: none could be, collect all, then ask again.
    enum class Joined : uint8_t { found, made, full };
    Joined join(char32_t base, char32_t mark, char32_t& joined);
    bool full() const { return size() >= capacity_; }

    // One step of the collection, or the whole of it when `all` is set (the
    // table is full: nothing may be made before room is found). `screens`
    // visits the screen's own lines (shown and kept) with a function to call
    // on each; `storedCount` and `stored(i)` give the history's stored lines.
    template <typename VisitScreens, typename Count, typename Stored>
    void collect(const VisitScreens& screens, const Count& storedCount, const Stored& stored, bool all = false)
    {
        if (phase_ == Phase::idle) {
            if (!all && size() < startAt_)
                return;
            beginCycle();
            screens([this](const TermLine& line) { markLine(line); });
        }
        size_t units = all ? SIZE_MAX : stepUnits(storedCount());
        while (phase_ == Phase::marking && units != 0) {
            if (markAt_ >= storedCount()) {
                beginSweep();
                break;
            }
            units = spend(units, markLine(stored(markAt_++)) + 1);
        }
        if (phase_ == Phase::sweeping)
            sweep(all ? SIZE_MAX : units / sweepCost + 1);
    }

    // Appends the characters of a cell value to `out` (nothing for a wide tail).
    void append(char32_t ch, QString& out) const;
    // Clusters in use.
    size_t size() const { return entries_.size() - free_.size(); }
    size_t capacity() const { return capacity_; }
    // Changes each time codes are freed, and so may later name other clusters.
    uint64_t generation() const { return generation_; }
    bool collecting() const { return phase_ != Phase::idle; }

private:
    enum class Phase : uint8_t { idle, marking, sweeping };
    // The text is held in the entry itself: a flood of clusters makes and
    // frees no small blocks, whose number would make the allocator's own
    // housekeeping a long step.
    struct Entry {
        char32_t text[maxLength];
        uint8_t length = 0;  // 0 for a free code
        uint32_t hash = 0;
        uint32_t next = 0;   // the next entry of its bucket, plus one; 0 ends the chain
        uint32_t cycle = 0;  // named in this collection cycle
        std::u32string_view view() const { return {text, length}; }
    };
    // An index of entries by the hash of their text: a power-of-two array of
    // chain heads (entry index plus one), mapped as zero pages, so a large one
    // costs nothing when made: its pages are filled as the sweep reaches them.
    struct Buckets {
        uint32_t* heads = nullptr;
        size_t mask = 0;
        Buckets() = default;
        Buckets(Buckets&& other) noexcept { swap(other); }
        Buckets& operator=(Buckets&& other) noexcept
        {
            swap(other);
            return *this;
        }
        ~Buckets() { release(); }
        void swap(Buckets& other) noexcept
        {
            std::swap(heads, other.heads);
            std::swap(mask, other.mask);
        }
        void allocate(size_t count);
        void release();
        uint32_t& head(uint32_t hash) { return heads[hash & mask]; }
    };
    // Sweeping one bucket costs about as much as marking this many cells.
    static constexpr size_t sweepCost = 16;

    static uint32_t hashOf(std::u32string_view text);
    static size_t spend(size_t units, size_t cost) { return cost >= units ? 0 : units - cost; }
    // The entry whose text is `text`, plus one; 0 when there is none.
    uint32_t find(std::u32string_view text, uint32_t hash) const;
    void named(Entry& entry);
    void beginCycle();
    size_t markLine(const TermLine& line);
    void beginSweep();
    void sweep(size_t buckets);
    size_t stepUnits(size_t storedLines) const;

    std::deque<Entry> entries_;  // by code - first; a deque, so growing never moves the table
    std::deque<uint32_t> free_;  // indexes of free codes; a deque too, so growing costs one block at a time
    Buckets index_;              // every entry not waiting in old_
    Buckets old_;                // while sweeping: the entries not swept yet
    size_t sweepAt_ = 0;         // the next bucket of old_ to sweep
    size_t capacity_ = minCapacity;
    size_t startAt_ = minCapacity / 2;
    Phase phase_ = Phase::idle;
    uint32_t cycle_ = 0;
    size_t namedCount_ = 0;      // entries named in this cycle
    size_t markAt_ = 0;          // the next stored history line to mark
    size_t cellsPerLine_ = 1;    // of the history lines marked, to estimate what is left
    uint64_t generation_ = 0;
};

#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TermLine;

// The grapheme clusters of one screen: a character followed by the marks
// joined to it (combining accents, zero-width joiners, variation selectors).
// A cell holds one 32-bit value, so each cluster is stored once in its
// screen's table and cells hold its code, a value above the Unicode range.
//
// A cluster keeps at most `maxLength` code points (a mark beyond that is
// dropped), and the table never holds more than its capacity: when it is full,
// the screen hands it every line it keeps (`reclaim`), the clusters no cell
// refers to are forgotten and their codes used again, and the capacity becomes
// at least twice what is still in use. Since each cell names one cluster at
// most, the table stays within twice the screen's cells (or `minCapacity`),
// and a mark is never dropped for want of room.
class TermClusters {
public:
    static constexpr char32_t first = 0x200000;
    static constexpr int maxLength = 16;
    static constexpr size_t minCapacity = size_t(1) << 16;

    static bool isCluster(char32_t ch) { return ch >= first; }

    // The cell value of `base` (a character or a cluster of this table) with
    // `mark` joined to it: `base` itself when the cluster is at its longest,
    // and false when the table is full (reclaim, then ask again).
    bool join(char32_t base, char32_t mark, char32_t& joined);
    bool full() const { return texts_.size() - free_.size() >= capacity_; }

    // Forgets every cluster that no cell of `lines` names; `lines` visits each
    // line the screen keeps with a function to call on it.
    template <typename VisitLines>
    void reclaim(const VisitLines& lines)
    {
        std::vector<bool> used(texts_.size(), false);
        lines([&](const TermLine& line) { markUsed(line, used); });
        forgetUnused(used);
    }

    // Appends the characters of a cell value to `out` (nothing for a wide tail).
    void append(char32_t ch, QString& out) const;
    // Clusters in use.
    size_t size() const { return texts_.size() - free_.size(); }
    size_t capacity() const { return capacity_; }
    // Changes each time codes are freed, and so may later name other clusters.
    uint64_t generation() const { return generation_; }

private:
    static void markUsed(const TermLine& line, std::vector<bool>& used);
    void forgetUnused(const std::vector<bool>& used);

    std::vector<std::u32string> texts_;  // by code - first; empty for a free code
    std::vector<size_t> free_;           // indexes of free codes
    std::unordered_map<std::u32string, char32_t> codes_;
    size_t capacity_ = minCapacity;
    uint64_t generation_ = 0;
};

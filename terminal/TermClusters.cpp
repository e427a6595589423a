#include "terminal/TermClusters.h"

#include "terminal/TermLine.h"

#include <algorithm>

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

bool TermClusters::join(char32_t base, char32_t mark, char32_t& joined)
{
    joined = base;
    if (base == TermCell::wideTail)
        return true;
    std::u32string text;
    if (isCluster(base)) {
        const size_t index = size_t(base - first);
        if (index >= texts_.size() || texts_[index].empty())
            return true;
        text = texts_[index];
    } else {
        text.push_back(base);
    }
    if (text.size() >= size_t(maxLength))
        return true;
    text.push_back(mark);
    if (const auto found = codes_.find(text); found != codes_.end()) {
        joined = found->second;
        return true;
    }
    if (full())
        return false;
    size_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        texts_[index] = text;
    } else {
        index = texts_.size();
        texts_.push_back(text);
    }
    joined = first + char32_t(index);
    codes_.emplace(std::move(text), joined);
    return true;
}

void TermClusters::markUsed(const TermLine& line, std::vector<bool>& used)
{
    // Every stored cell counts, also those of a line marked blank and not yet
    // filled: keeping a cluster too long is harmless, dropping one is not.
    for (const TermCell& cell : static_cast<const std::vector<TermCell>&>(line))
        if (isCluster(cell.ch)) {
            const size_t index = size_t(cell.ch - first);
            if (index < used.size())
                used[index] = true;
        }
}

void TermClusters::forgetUnused(const std::vector<bool>& used)
{
    for (size_t i = 0; i < texts_.size(); ++i) {
        if (used[i] || texts_[i].empty())
            continue;
        codes_.erase(texts_[i]);
        std::u32string().swap(texts_[i]);
        free_.push_back(i);
    }
    ++generation_;
    // Free codes are handed out lowest first.
    std::sort(free_.begin(), free_.end(), std::greater<>());
    capacity_ = std::max(minCapacity, 2 * size() + 2);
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
    if (index < texts_.size())
        for (char32_t c : texts_[index])
            appendCodePoint(out, c);
}

#include "terminal/TermClusters.h"

#include "terminal/TermLine.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Table {
    std::mutex lock;
    std::vector<std::u32string> texts;
    std::unordered_map<std::u32string, char32_t> codes;
};

Table& table()
{
    static Table* t = new Table;  // lives as long as any cell may name a cluster
    return *t;
}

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

char32_t TermClusters::join(char32_t base, char32_t mark)
{
    if (base == TermCell::wideTail)
        return base;
    Table& t = table();
    std::lock_guard guard(t.lock);
    std::u32string text;
    if (isCluster(base)) {
        const size_t index = size_t(base - first);
        if (index >= t.texts.size())
            return base;
        text = t.texts[index];
    } else {
        text.push_back(base);
    }
    if (text.size() >= size_t(maxLength))
        return base;
    text.push_back(mark);
    if (const auto found = t.codes.find(text); found != t.codes.end())
        return found->second;
    if (t.texts.size() >= size_t(capacity))
        return base;
    const char32_t code = first + char32_t(t.texts.size());
    t.texts.push_back(text);
    t.codes.emplace(std::move(text), code);
    return code;
}

void TermClusters::append(char32_t ch, QString& out)
{
    if (ch == TermCell::wideTail)
        return;
    if (!isCluster(ch)) {
        appendCodePoint(out, ch);
        return;
    }
    Table& t = table();
    std::lock_guard guard(t.lock);
    const size_t index = size_t(ch - first);
    if (index < t.texts.size())
        for (char32_t c : t.texts[index])
            appendCodePoint(out, c);
}

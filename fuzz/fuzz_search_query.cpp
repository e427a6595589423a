// The search query over any typed line, and the names it is matched against.
#include "FuzzSupport.h"
#include "tools/SearchQuery.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line is the query, the rest a name to match.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t newline = all.find('\n');
    const std::string_view line = all.substr(0, newline);
    const std::string_view name = newline == std::string_view::npos ? std::string_view() : all.substr(newline + 1);
    static const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    const SearchQuery query(QString::fromUtf8(line.data(), qsizetype(line.size())), now);
    (void)query.isEmpty();
    for (const bool isDir : {false, true}) {
        (void)query.matchesName(name, isDir);
        (void)query.matches(name, isDir, int64_t(size) * 1000, Timestamp{});
    }
    for (const QString& token : SearchQuery::tokens(QString::fromUtf8(line.data(), qsizetype(line.size()))))
        (void)SearchQuery::size(token);
    return 0;
}

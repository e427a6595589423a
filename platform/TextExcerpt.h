#pragma once

#include <QString>
#include <QStringView>

// A report can hold one line per item of a selection of any size, and a stored
// text can have been edited by hand: what is shown or kept of it is its first
// lines, each of a bounded length, and how many lines were left out.
namespace Platform::TextExcerpt {

// The line itself when it holds at most `maxChars` characters; otherwise its
// first `maxChars` characters followed by "…" (never splitting a surrogate pair).
QString cutLine(QStringView line, qsizetype maxChars);

struct Head {
    QString text;       // the first lines, each cut by cutLine, joined by line feeds
    qsizetype more = 0; // lines left out that hold something (blank ones are not counted)
    bool cut = false;   // something was left out: lines, or the end of a long line
};

// The first `maxLines` lines of `text`, each cut to `maxChars` characters. The
// rest of the text is only read to count its lines.
Head head(const QString& text, qsizetype maxLines, qsizetype maxChars);

// "… and 1,234 more" / "… et 1 234 autres".
QString moreLine(qsizetype count, bool english);

// `head` as one text: the first lines, then the count line when lines were left out.
QString bounded(const QString& text, qsizetype maxLines, qsizetype maxChars, bool english);

} // namespace Platform::TextExcerpt

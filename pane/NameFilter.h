#pragma once

#include <QString>

// The pane's filter: with "*" or "?" the whole name must match the pattern,
// ignoring case and diacritics; otherwise the name must contain the text,
// ignoring case only.
class NameFilter {
public:
    explicit NameFilter(const QString& text);

    bool isEmpty() const { return text_.isEmpty(); }
    bool matches(const QString& name) const;

    // Lowercased, decomposed, without combining marks: "Àbc" gives "abc".
    static QString fold(const QString& text);
    // "*" any run of characters, "?" exactly one; the whole text must match.
    static bool wildcardMatch(const QString& pattern, const QString& text);

private:
    QString text_;
    QString folded_; // the folded pattern when wildcards are used
    bool wildcard_ = false;
};

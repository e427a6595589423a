#include "pane/NameFilter.h"

namespace {

// Most names are plain ASCII: they need no normalisation, which is by far the
// costliest step when a large folder is filtered at each keystroke.
bool isAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

NameFilter::NameFilter(const QString& text)
    : text_(text.normalized(QString::NormalizationForm_C)),
      wildcard_(text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')))
{
    if (wildcard_)
        folded_ = fold(text_);
}

QString NameFilter::fold(const QString& text)
{
    if (isAscii(text))
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

bool NameFilter::wildcardMatch(const QString& pattern, const QString& text)
{
    // Greedy matching with one backtrack point: linear in practice, never
    // exponential, whatever the number of stars.
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    const qsizetype pn = pattern.size(), tn = text.size();
    while (t < tn) {
        if (p < pn && (pattern[p] == QLatin1Char('?') || (pattern[p] != QLatin1Char('*') && pattern[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < pn && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pn;
}

bool NameFilter::matches(const QString& name) const
{
    if (text_.isEmpty())
        return true;
    if (wildcard_)
        return wildcardMatch(folded_, fold(name));
    const QString composed = isAscii(name) ? name : name.normalized(QString::NormalizationForm_C);
    return composed.contains(text_, Qt::CaseInsensitive);
}

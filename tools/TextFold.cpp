#include "tools/TextFold.h"

#include <QList>

namespace TextFold {

std::u32string fold(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    // Folding may produce letters that decompose again (rare); a second pass
    // keeps both sides on the same form.
    QString folded = kept.toCaseFolded().normalized(QString::NormalizationForm_D);
    std::u32string out;
    const QList<uint> codes = folded.toUcs4();
    out.reserve(size_t(codes.size()));
    for (uint code : codes) {
        const QChar::Category category = QChar::category(char32_t(code));
        if (category != QChar::Mark_NonSpacing)
            out.push_back(char32_t(code));
    }
    return out;
}

void foldBytes(std::string_view utf8, std::u32string& out)
{
    out.clear();
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.resize(utf8.size());
        for (size_t i = 0; i < utf8.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(utf8[i]);
            out[i] = char32_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        return;
    }
    out = fold(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

bool globMatch(std::u32string_view pattern, std::u32string_view text)
{
    // Greedy match with one back-tracking point: the last "*" seen and the text
    // position it was tried at. Linear in practice, never exponential.
    size_t p = 0, t = 0;
    size_t starP = std::u32string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starT = t;
        } else if (starP != std::u32string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

} // namespace TextFold

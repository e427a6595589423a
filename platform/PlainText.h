#pragma once

#include <QString>
#include <QTextDocument>

namespace Platform {

// A tooltip that shows `text` exactly as it is: Qt reads a tooltip as markup
// when it looks like markup, and an escaped text that does not look like it
// ("R&amp;D") as plain, so the text is always handed over as escaped markup.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace Platform

#pragma once

#include <QIcon>
#include <QString>

// The bars' symbol names, drawn with the desktop's icon theme; a symbol the
// theme lacks is drawn from our own images, so no button is ever blank.
namespace Symbols {

// The freedesktop icon name that stands for a symbol name ("house" → "go-home").
QString themeName(const QString& symbol);
QIcon icon(const QString& symbol);

} // namespace Symbols

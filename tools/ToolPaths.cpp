#include "tools/ToolPaths.h"

#include "core/PathText.h"

#include <QDir>
#include <sys/stat.h>

namespace ToolPaths {

bool isFolder(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string expandTilde(const QString& text, const std::string& shown)
{
    // The field still shows the path it was given: use its bytes, which a name
    // that is not valid UTF-8 would not survive as text.
    if (!shown.empty() && text == pathText(shown))
        return shown;
    if (text == QLatin1String("~"))
        return pathBytes(QDir::homePath());
    if (text.startsWith(QLatin1String("~/")))
        return pathBytes(QDir::homePath()) + pathBytes(text.mid(1));
    return pathBytes(text);
}

} // namespace ToolPaths

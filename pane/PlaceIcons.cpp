/*
 * Picks icons for symbol names, paths and mount points, and wraps plain text for tooltips. Lookups
 * by symbol or mount point choose a short list of theme icon names plus one built-in style icon,
 * and a shared helper tries them in that order. A plain path goes through a FileItem built from
 * the path and a flag given by the caller, and standard folders with no icon of their own here end
 * up there too. The style icons come from the running QApplication, so one has to exist before
 * these are called.
 */
#include "pane/PlaceIcons.h"

#include "core/FileItem.h"
#include "core/Icons.h"
#include "core/Sys.h"
#include "platform/ThemeIcon.h"

#include <QApplication>
#include <QStyle>
#include <utility>

namespace {

// The order of `names` is the order of preference: the specific icon first, the general one last.
// A null icon means the theme lacks that name, and `fallback` is used only when every name has
// failed.
QIcon firstOf(std::initializer_list<const char*> names, QStyle::StandardPixmap fallback)
{
    for (const char* name : names) {
        QIcon icon = Platform::themeIcon(QString::fromLatin1(name));
        if (!icon.isNull())
            return icon;
    }
    return QApplication::style()->standardIcon(fallback);
}

} // namespace

namespace PlaceIcons {

QIcon symbol(const QString& name)
{
    if (name == QLatin1String("house"))
        return firstOf({"user-home", "go-home"}, QStyle::SP_DirHomeIcon);
    if (name == QLatin1String("menubar.dock.rectangle"))
        return firstOf({"user-desktop", "desktop"}, QStyle::SP_DesktopIcon);
    if (name == QLatin1String("doc"))
        return firstOf({"folder-documents", "text-x-generic"}, QStyle::SP_FileIcon);
    if (name == QLatin1String("arrow.down.circle"))
        return firstOf({"folder-download", "go-down"}, QStyle::SP_ArrowDown);
    if (name == QLatin1String("photo"))
        return firstOf({"folder-pictures", "image-x-generic"}, QStyle::SP_FileIcon);
    if (name == QLatin1String("music.note"))
        return firstOf({"folder-music", "audio-x-generic"}, QStyle::SP_MediaVolume);
    if (name == QLatin1String("film"))
        return firstOf({"folder-videos", "video-x-generic"}, QStyle::SP_MediaPlay);
    if (name == QLatin1String("square.grid.3x3"))
        return firstOf({"view-app-grid-symbolic", "applications-other", "view-grid"}, QStyle::SP_FileDialogListView);
    if (name == QLatin1String("star.square"))
        return firstOf({"starred", "user-bookmarks", "go-home"}, QStyle::SP_DirHomeIcon);
    if (name == QLatin1String("network"))
        return firstOf({"network-workgroup", "network-server", "folder-remote"}, QStyle::SP_DriveNetIcon);
    if (name == QLatin1String("plus.circle") || name == QLatin1String("plus.app"))
        return firstOf({"list-add", "list-add-symbolic"}, QStyle::SP_FileDialogNewFolder);
    // The match is exact, so a name spelt otherwise or not listed above gives a null icon, which
    // the caller has to cope with.
    return {};
}

QIcon standardFolder(const QString& symbolName)
{
    // The home screen shows folders, not symbols: each standard folder's own
    // folder icon where the theme draws one.
    if (symbolName == QLatin1String("house"))
        return firstOf({"user-home", "folder"}, QStyle::SP_DirHomeIcon);
    if (symbolName == QLatin1String("menubar.dock.rectangle"))
        return firstOf({"user-desktop", "folder"}, QStyle::SP_DesktopIcon);
    if (symbolName == QLatin1String("doc"))
        return firstOf({"folder-documents", "folder"}, QStyle::SP_DirIcon);
    if (symbolName == QLatin1String("arrow.down.circle"))
        return firstOf({"folder-download", "folder"}, QStyle::SP_DirIcon);
    if (symbolName == QLatin1String("photo"))
        return firstOf({"folder-pictures", "folder"}, QStyle::SP_DirIcon);
    if (symbolName == QLatin1String("music.note"))
        return firstOf({"folder-music", "folder"}, QStyle::SP_DirIcon);
    if (symbolName == QLatin1String("film"))
        return firstOf({"folder-videos", "folder"}, QStyle::SP_DirIcon);
    // A symbol without a branch above, such as "square.grid.3x3", gets the icon of a folder with
    // no name or path.
    return forPath({}, true);
}

QIcon forPath(const std::string& path, bool folder)
{
    // Only these three fields are filled in. Whether the path is a folder is taken from the
    // caller, not tested.
    FileItem item;
    item.name = Sys::lastComponent(path);
    item.path = path;
    item.isDir = folder;
    return Icons::icon(item);
}

QIcon volume(const std::string& mountPoint, bool network)
{
    // Tested before the path, so a share mounted under /media/ still gets the network icon.
    if (network)
        return firstOf({"folder-remote", "network-server"}, QStyle::SP_DriveNetIcon);
    // Searching backwards from position 0 makes rfind a prefix test: "/media/usb" gives 0,
    // "/mnt/media/usb" gives npos.
    const bool removable = mountPoint.rfind("/media/", 0) == 0 || mountPoint.rfind("/run/media/", 0) == 0;
    if (removable)
        return firstOf({"drive-removable-media", "drive-harddisk"}, QStyle::SP_DriveHDIcon);
    return firstOf({"drive-harddisk", "drive-harddisk-system"}, QStyle::SP_DriveHDIcon);
}

QPixmap pixmap(const QIcon& icon, int size)
{
    return icon.pixmap(QSize(size, size));
}

} // namespace PlaceIcons

QString plainToolTip(const QString& text)
{
    // Wrapped in the paragraph below, an empty text would no longer be empty, and Qt would show a
    // blank tooltip instead of none.
    if (text.isEmpty())
        return {};
    // A rich-text tooltip whose text is escaped: names that look like markup
    // ("<b>x</b>") or hold entities show exactly as they are spelt.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

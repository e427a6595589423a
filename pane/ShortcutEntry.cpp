// GIO first: its headers use the word that Qt defines as a macro for signals.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "pane/ShortcutEntry.h"

#include "core/PathText.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "platform/DesktopServices.h"
#include "platform/FileUrls.h"
#include "platform/Background.h"
#include "viewer/ImageDecode.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace {

// A shortcut's picture is shown at most this many pixels wide and high.
constexpr int iconSide = 64;
// The most memory its decoded picture may take before it is scaled down.
constexpr qint64 iconLimitBytes = 16LL * 1024 * 1024;

bool isDesktopEntry(const std::string& path)
{
    static const std::string suffix = ".desktop";
    return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void beepOnMain()
{
    Background::post(qApp, [] { Platform::DesktopServices::instance().beep(); });
}

void start(const std::string& path)
{
    if (!isDesktopEntry(path)) {
        if (!Platform::DesktopServices::instance().openUrl(FileUrls::url(path)))
            Platform::DesktopServices::instance().beep();
        return;
    }
    Background::start([path] {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
        if (!info) {
            beepOnMain();
            return;
        }
        GError* error = nullptr;
        const gboolean ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        g_object_unref(info);
        if (!ok)
            beepOnMain();
    });
}

} // namespace

namespace ShortcutEntry {

std::function<void(const std::string&)> launcher = start;

Info describe(const std::string& path)
{
    Info info;
    info.path = path;
    info.name = VisibleText::path(Sys::lastComponent(path));
    if (!isDesktopEntry(path))
        return info;
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(path.c_str());
    if (!app)
        return info;
    if (const char* name = g_app_info_get_display_name(G_APP_INFO(app)); name && *name)
        info.name = VisibleText::of(QString::fromUtf8(name));
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(app))) {
        if (G_IS_THEMED_ICON(icon)) {
            const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names && names[0])
                info.iconName = QString::fromUtf8(names[0]);
        } else if (G_IS_FILE_ICON(icon)) {
            // The picture comes with the entry, from anywhere: it is decoded
            // by the helper program, under its bounds, never in this process.
            if (char* file = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
                info.iconImage = ImageDecode::decode(file, QSize(iconSide, iconSide), iconLimitBytes).pixels;
                g_free(file);
            }
        }
    }
    g_object_unref(app);
    return info;
}

bool isInstalledApp(const std::string& path)
{
    if (!isDesktopEntry(path) || path.find("/../") != std::string::npos)
        return false;
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const std::string prefix = pathBytes(folder) + "/";
        if (prefix.size() > 1 && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

void launch(const std::string& path)
{
    if (launcher)
        launcher(path);
}

} // namespace ShortcutEntry

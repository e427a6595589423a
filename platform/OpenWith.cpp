// GIO's headers come first: Qt's "signals" keyword would break them.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/Background.h"
#include "platform/OpenWith.h"


namespace OpenWith {

std::vector<App> appsFor(const std::string& path, int limit)
{
    std::vector<App> out;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type)
        return out;
    GList* apps = g_app_info_get_all_for_type(type);
    g_free(type);
    for (GList* it = apps; it && int(out.size()) < limit; it = it->next) {
        auto* info = G_APP_INFO(it->data);
        App app;
        app.id = QString::fromUtf8(g_app_info_get_id(info));
        app.name = QString::fromUtf8(g_app_info_get_display_name(info));
        if (GIcon* icon = g_app_info_get_icon(info); icon && G_IS_THEMED_ICON(icon)) {
            const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names && names[0])
                app.iconName = QString::fromUtf8(names[0]);
        }
        if (!app.id.isEmpty())
            out.push_back(std::move(app));
    }
    g_list_free_full(apps, g_object_unref);
    return out;
}

bool hasApplication(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(file);
    if (!info)
        return true;
    const char* type = g_file_info_get_content_type(info);
    bool handled = true;
    if (type) {
        // The default, else any application registered for the type or a parent type.
        GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
        if (app) {
            g_object_unref(app);
        } else {
            GList* apps = g_app_info_get_all_for_type(type);
            handled = apps != nullptr;
            g_list_free_full(apps, g_object_unref);
        }
    }
    g_object_unref(info);
    return handled;
}

void launch(const QString& appId, const std::vector<std::string>& paths)
{
    // A D-Bus activatable entry is started with a D-Bus call: kept off the main thread.
    Background::start([id = appId.toUtf8(), paths] {
        GDesktopAppInfo* info = g_desktop_app_info_new(id.constData());
        if (!info)
            return;
        GList* files = nullptr;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it)
            files = g_list_prepend(files, g_file_new_for_path(it->c_str()));
        g_app_info_launch(G_APP_INFO(info), files, nullptr, nullptr);
        g_list_free_full(files, g_object_unref);
        g_object_unref(info);
    });
}

} // namespace OpenWith

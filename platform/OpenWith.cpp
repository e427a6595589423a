// GIO's headers come first: Qt's "signals" keyword would break them.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/OpenWith.h"


namespace OpenWith {

std::vector<App> appsFor(const std::string& path, int limit)
{
    std::vector<App> out;
    const size_t slash = path.rfind('/');
    // Only the last component is used for the guess: "/a/b.txt" gives "b.txt", and a path without
    // a slash is taken whole.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type)
        return out;
    GList* apps = g_app_info_get_all_for_type(type);
    g_free(type);
    // The limit counts the entries kept, not those visited: one skipped for lack of an id takes no
    // place. A limit of 0 or less gives an empty list.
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
    // Drops the list together with the reference it holds on each application; the strings were
    // copied into `out` before this.
    g_list_free_full(apps, g_object_unref);
    return out;
}

namespace {

// What a launch came to; the failure in the system's words. Frees `error`.
Outcome launched(bool ok, GError*& error)
{
    // Starts as `opened`, the default kind, so only a failure has to fill anything in. `error`
    // comes by reference so that clearing it also nulls the caller's pointer.
    Outcome outcome;
    if (!ok) {
        outcome.kind = Outcome::Kind::failed;
        outcome.reason = error ? QString::fromUtf8(error->message) : QString();
    }
    g_clear_error(&error);
    return outcome;
}

// Starts `app` on the files.
Outcome launchApp(GAppInfo* app, const std::vector<std::string>& paths)
{
    GList* files = nullptr;
    // Walking backwards and prepending keeps the order of `paths` without a search for the list's
    // end at each step: for {a, b}, b goes in first and a lands before it.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        files = g_list_prepend(files, g_file_new_for_path(it->c_str()));
    GError* error = nullptr;
    const bool ok = g_app_info_launch(app, files, nullptr, &error);
    g_list_free_full(files, g_object_unref);
    return launched(ok, error);
}

} // namespace

Outcome openDefault(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    // `info` and `app` together choose the outcome below: an application is launched, a readable
    // file without one gives `noApplication`, and a failed query, as for a missing file, goes on
    // to GIO's own launch for its error text.
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    GAppInfo* app = nullptr;
    if (info) {
        if (const char* type = g_file_info_get_content_type(info)) {
            app = g_app_info_get_default_for_type(type, FALSE);
            if (!app) {
                GList* apps = g_app_info_get_all_for_type(type);
                // The list gives up its references when freed, so the chosen application needs one
                // of its own. On both routes `app` then owns exactly one reference, released after
                // the launch.
                if (apps)
                    app = G_APP_INFO(g_object_ref(apps->data));
                g_list_free_full(apps, g_object_unref);
            }
        }
        g_object_unref(info);
    }
    Outcome outcome;
    if (app) {
        outcome = launchApp(app, {path});
        g_object_unref(app);
    } else if (info) {
        outcome.kind = Outcome::Kind::noApplication;
    } else {
        // The type could not be read: GIO's own attempt names the cause.
        GError* error = nullptr;
        gchar* uri = g_file_get_uri(file);
        // On success `outcome` keeps its default, `opened`.
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            outcome.kind = Outcome::Kind::failed;
            outcome.reason = error ? QString::fromUtf8(error->message) : QString();
        }
        g_free(uri);
        g_clear_error(&error);
    }
    g_object_unref(file);
    return outcome;
}

Outcome launchNow(const QString& appId, const std::vector<std::string>& paths)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(appId.toUtf8().constData());
    // The constructor returns null when no usable desktop entry has this id, for instance after
    // the application was removed.
    if (!info)
        return {Outcome::Kind::noApplication, {}};
    Outcome outcome = launchApp(G_APP_INFO(info), paths);
    g_object_unref(info);
    return outcome;
}

Outcome openUri(const QString& uri)
{
    // Must stay alive until the launch returns: the list below points into this buffer and copies
    // nothing, which is also why only its nodes are freed.
    QByteArray bytes = uri.toUtf8();
    gchar* scheme = g_uri_parse_scheme(bytes.constData());
    // A text without a scheme gives null here and ends as `noApplication`, like a scheme that
    // nothing handles.
    GAppInfo* app = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    g_free(scheme);
    if (!app)
        return {Outcome::Kind::noApplication, {}};
    GList* uris = g_list_append(nullptr, bytes.data());
    GError* error = nullptr;
    const bool ok = g_app_info_launch_uris(app, uris, nullptr, &error);
    g_list_free(uris);
    g_object_unref(app);
    return launched(ok, error);
}

} // namespace OpenWith

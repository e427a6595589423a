// GIO first: its headers use the word that Qt defines as a macro for signals.
#include <gio/gunixmounts.h>

#include "pane/MountWatch.h"


namespace {

void mountsChanged(GUnixMountMonitor*, gpointer self)
{
    emit static_cast<MountWatch*>(self)->changed();
}

} // namespace

MountWatch::MountWatch()
{
    // The monitor reports through the main thread's GLib context, which Qt's
    // event loop runs. It lives as long as the program.
    GUnixMountMonitor* monitor = g_unix_mount_monitor_get();
    g_signal_connect(monitor, "mounts-changed", G_CALLBACK(mountsChanged), this);
}

MountWatch& MountWatch::instance()
{
    static MountWatch* watch = new MountWatch;
    return *watch;
}

/*
 * Watches raw button presses on its own X connection and calls onTrigger after a double-click on
 * the desktop. apply() opens or closes that connection; while it is open, a socket notifier wakes
 * readEvents(), which passes presses of button 1 to pressed(). That tests the second press against
 * the window list, takes a Look and compares it with another when the timer fires. A null display_
 * means not watching, and it may become null while a timer is pending.
 */
#include "app/extras/DesktopLaunch.h"

#include "core/Lang.h"
#include "core/Settings.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTimer>

// Xlib's macros (None, Bool, Status…) clash with Qt names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

// A window can vanish between reading the list and asking about it; Xlib's
// default handler would end the process on the BadWindow that follows.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The X error handler belongs to the whole process, not to one connection, so errors on Qt's own
// connection are swallowed too during this scope: keep it short.
class QuietErrors
{
public:
    explicit QuietErrors(Display* d) : d_(d), old_(XSetErrorHandler(ignoreErrors)) {}
    ~QuietErrors()
    {
        // Errors arrive asynchronously. Waiting for the server here makes late ones reach the
        // quiet handler, before the old one is back.
        XSync(d_, False);
        XSetErrorHandler(old_);
    }

private:
    Display* d_;
    XErrorHandler old_;
};

// A property as a list of 32-bit items (Xlib hands them over as longs).
std::vector<unsigned long> property(Display* d, ::Window w, const char* name, Atom type)
{
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 65536 items. A missing property, or one of another type or format, leaves the
    // list empty; returned data is freed in either case.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 65536, False, type, &actual, &format, &count, &after,
                           &data) == Success
        && data) {
        if (actual == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

// The managed windows from the front to the back, with what the hit test needs.
std::vector<DesktopLaunch::Window> windowList(Display* d)
{
    const ::Window root = DefaultRootWindow(d);
    std::vector<unsigned long> stack = property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const Atom desktopType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    std::vector<DesktopLaunch::Window> out;
    // The property lists windows from bottom to top, so it is walked backwards.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const ::Window w = *it;
        XWindowAttributes attrs{};
        // A zero return means the window is already gone; one that is not viewable, such as a
        // minimized window, cannot be under the pointer.
        if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        ::Window child = 0;
        // The position in attrs is relative to the parent, often the window manager's frame, so
        // the window's origin is translated to root coordinates.
        if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
            continue;
        DesktopLaunch::Window entry;
        entry.bounds = QRect(x, y, attrs.width, attrs.height);
        for (unsigned long type : property(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            entry.desktop = entry.desktop || type == desktopType;
        const std::vector<unsigned long> opacity = property(d, w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
        // Opacity is a 32-bit fraction: 0xffffffff gives 1.0 and 0 gives 0.0. Without the property
        // alpha stays empty, which the hit test treats as visible.
        if (!opacity.empty())
            entry.alpha = double(opacity[0] & 0xffffffffUL) / double(0xffffffffUL);
        out.push_back(entry);
    }
    return out;
}

DesktopLaunch::Look look(Display* d)
{
    const ::Window root = DefaultRootWindow(d);
    DesktopLaunch::Look out;
    const std::vector<unsigned long> active = property(d, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    out.active = active.empty() ? 0 : active[0];
    out.windows = int(property(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW).size());
    return out;
}

} // namespace

DesktopLaunch& DesktopLaunch::shared()
{
    static DesktopLaunch* instance = new DesktopLaunch; // lives as long as the process
    return *instance;
}

std::optional<QString> DesktopLaunch::unavailableReason()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::nullopt;
    return Lang::text("A double-click on the Desktop can be watched only in an X11 session.",
                      "Le double-clic sur le Bureau ne peut être surveillé que dans une session X11.");
}

void DesktopLaunch::describe(QAction* item)
{
    if (!item)
        return;
    const std::optional<QString> reason = unavailableReason();
    item->setEnabled(!reason);
    item->setToolTip(reason.value_or(QString()));
    // A QMenu does not show its actions' tooltips by default, so the reason would stay unseen.
    for (QObject* holder : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder))
            menu->setToolTipsVisible(true);
}

bool DesktopLaunch::isDesktop(const std::vector<Window>& frontToBack, QPoint p)
{
    // The first window that counts decides. With an editor covering x 0 to 99 in front of the
    // desktop, x = 50 gives false and x = 150 gives true. A point over no window gives false.
    for (const Window& w : frontToBack) {
        if (!w.bounds.contains(p))
            continue;
        if (w.alpha && *w.alpha == 0.0)
            continue;
        return w.desktop;
    }
    return false;
}

void DesktopLaunch::apply()
{
    const bool on = Settings::getBool(QStringLiteral("DesktopLaunch"), false);
    if (!on) {
        close();
        return;
    }
    if (display_ || unavailableReason())
        return;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    int event = 0, error = 0, major = 2, minor = 0;
    // The client must announce its XInput2 version before selecting events. The opcode is kept
    // because readEvents() recognises the extension's events by it.
    if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error) || XIQueryVersion(d, &major, &minor) != Success) {
        XCloseDisplay(d);
        return;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawButtonPress);
    XIEventMask selection{XIAllMasterDevices, int(sizeof(mask)), mask};
    XISelectEvents(d, DefaultRootWindow(d), &selection, 1);
    // Sends the selection now: the notifier waits for incoming data, and a request left in Xlib's
    // buffer would bring none.
    XFlush(d);
    display_ = d;
    // Replaces the 400 ms and 4 pixel defaults with the session's values and restarts the count.
    if (QStyleHints* hints = QGuiApplication::styleHints())
        clicks_ = DoubleClick(hints->mouseDoubleClickInterval(), hints->startDragDistance());
    notifier_ = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DesktopLaunch::readEvents);
}

void DesktopLaunch::close()
{
    // The notifier goes before the connection, so it does not watch a closed descriptor.
    delete notifier_;
    notifier_ = nullptr;
    if (display_)
        XCloseDisplay(dpy(display_));
    display_ = nullptr;
}

void DesktopLaunch::readEvents()
{
    Display* d = dpy(display_);
    // Drains the whole queue. The round trips made in pressed() can pull further events into
    // Xlib's memory, where the socket would no longer signal them.
    while (d && XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(d, cookie))
            continue;
        if (cookie->evtype == XI_RawButtonPress) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            if (raw->detail == 1)
                pressed(std::uint32_t(raw->time));
        }
        XFreeEventData(d, cookie);
    }
}

void DesktopLaunch::pressed(std::uint32_t time)
{
    Display* d = dpy(display_);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    // Raw events carry no pointer position in root coordinates, so the server is asked for it.
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &buttons);
    const QPoint at(x, y);
    // Only the second press of a double-click counts; a triple click's third does not.
    if (clicks_.press(time, at) != 2)
        return;
    std::optional<Look> before;
    {
        QuietErrors quiet(d);
        if (isDesktop(windowList(d), at))
            before = look(d);
    }
    if (!before)
        return;
    // The first Look is captured by value, but display_ is read again when the timer fires, since
    // close() may have run meanwhile.
    QTimer::singleShot(settleMs, this, [this, before = *before] {
        if (!display_)
            return;
        Display* d = dpy(display_);
        Look now;
        {
            QuietErrors quiet(d);
            now = look(d);
        }
        // Going from 5 managed windows to 6, or to another active window, means the double-click
        // had an effect, and onTrigger is not called.
        if (now == before && onTrigger)
            onTrigger();
    });
}

// A desktop for trying the desktop double-click under Xvfb without a window
// manager: a full-screen window of the desktop type, kept at the bottom, and
// the root's stacking list kept up to date with the mapped top-level windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <vector>

int main()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const Window root = DefaultRootWindow(d);
    const int screen = DefaultScreen(d);
    const Window desk = XCreateSimpleWindow(d, root, 0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), 0, 0,
                                            0x3b6ea5);
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(d, desk, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    XMapWindow(d, desk);
    XLowerWindow(d, desk);
    const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    for (;;) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        std::vector<Window> mapped;
        if (XQueryTree(d, root, &r, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && !a.override_redirect)
                    mapped.push_back(children[i]);
            }
            XFree(children);
        }
        XChangeProperty(d, root, stacking, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(mapped.data()), int(mapped.size()));
        XFlush(d);
        usleep(100000);
    }
}

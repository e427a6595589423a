/* Starts a program under the current X display and watches its main window:
 * the time until the window's picture last changed (the folder listed and
 * painted), and how long the program took at most to answer the window
 * manager's ping (_NET_WM_PING). Toolkits answer that ping from their main
 * thread's event loop, so the longest answer is the longest main-thread block.
 *   window_probe QUIET_MS MIN_MS MAX_MS program args...
 * The watch lasts at least MIN_MS (a program may show an empty window for
 * seconds before its list), then ends once the picture has not changed for
 * QUIET_MS, or at MAX_MS.
 * Prints: "window_ms=… settled_ms=… near_ms=… max_ping_ms=… pings=… rss_kb=…" (times
 * from the start; rss_kb is the program's resident memory at the end of the
 * watch). near_ms is when the picture first came within 0.5 % of the window's
 * pixels of its final state and stayed there: a status line that fills in a
 * count some time after the list is drawn does not count against a program.
 * A program that ends before the watch does has settled_ms=-1: whatever it
 * showed last was no finished listing.
 * With PROBE_TRACE set, each change is also written to stderr with its time; with
 * PROBE_FRAMES=FOLDER, each changed picture is saved there as <ms>.ppm. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display* d, XErrorEvent* e) { (void)d; (void)e; return 0; }

static _Atomic unsigned long watched; /* the program's window, once found */
static _Atomic int stopping;
static _Atomic int canPing;
static double maxPing;
static long pings;

/* The pinger has its own connection and acts as the window manager: the
 * answers to pings come back to the root window, for the client that
 * redirects the root's children. It also maps and places what asks for it. */
static void* pinger(void* arg)
{
    (void)arg;
    Display* dpy = XOpenDisplay(NULL);
    Window root = DefaultRootWindow(dpy);
    Atom wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    XSelectInput(dpy, root, SubstructureNotifyMask | SubstructureRedirectMask);
    XSync(dpy, False);
    double sent = -1, lastSent = 0;
    unsigned long serial = 0;
    struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
    while (!atomic_load(&stopping)) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ClientMessage && e.xclient.message_type == wmProtocols && (Atom)e.xclient.data.l[0] == ping
                && sent >= 0 && (unsigned long)e.xclient.data.l[1] == serial) {
                const double took = now_ms() - sent;
                if (took > maxPing) maxPing = took;
                sent = -1;
                ++pings;
            } else if (e.type == MapRequest) {
                XMapWindow(dpy, e.xmaprequest.window);
            } else if (e.type == ConfigureRequest) {
                XWindowChanges c = {e.xconfigurerequest.x, e.xconfigurerequest.y, e.xconfigurerequest.width,
                                    e.xconfigurerequest.height, e.xconfigurerequest.border_width,
                                    e.xconfigurerequest.above, e.xconfigurerequest.detail};
                XConfigureWindow(dpy, e.xconfigurerequest.window, (unsigned)e.xconfigurerequest.value_mask, &c);
            }
        }
        const Window win = (Window)atomic_load(&watched);
        if (win && atomic_load(&canPing)) {
            if (sent < 0 && now_ms() - lastSent >= 5) { /* one ping every 5 ms at most */
                XEvent m;
                memset(&m, 0, sizeof m);
                m.xclient.type = ClientMessage;
                m.xclient.window = win;
                m.xclient.message_type = wmProtocols;
                m.xclient.format = 32;
                m.xclient.data.l[0] = (long)ping;
                m.xclient.data.l[1] = (long)++serial;
                m.xclient.data.l[2] = (long)win;
                XSendEvent(dpy, win, False, NoEventMask, &m);
                XFlush(dpy);
                sent = lastSent = now_ms();
            } else if (sent >= 0 && now_ms() - sent > maxPing) {
                maxPing = now_ms() - sent; /* still unanswered: it counts already */
            }
        }
        XFlush(dpy);
        poll(&pfd, 1, 1);
    }
    XCloseDisplay(dpy);
    return NULL;
}

/* The last changed pictures, to find when the window came close to its final state. */
#define KEPT 16
static struct { double at; unsigned char* data; size_t size; } kept[KEPT];
static unsigned nkept; /* changes seen; kept[i % KEPT] holds change i */

static void keep(double at, const unsigned char* data, size_t size)
{
    unsigned slot = nkept++ % KEPT;
    free(kept[slot].data);
    kept[slot].data = malloc(size);
    memcpy(kept[slot].data, data, size);
    kept[slot].size = size;
    kept[slot].at = at;
}

static long differing(const unsigned char* a, const unsigned char* b, size_t size)
{
    long n = 0;
    const unsigned* x = (const unsigned*)a;
    const unsigned* y = (const unsigned*)b;
    for (size_t i = 0; i < size / 4; ++i) n += x[i] != y[i];
    return n;
}

/* The time of the earliest kept change from which every picture stays within
 * `slack` pixels of the final one. */
static double near_final(const unsigned char* final, size_t size, long slack)
{
    double at = -1;
    for (unsigned i = nkept; i > 0 && i + KEPT > nkept; --i) {
        unsigned slot = (i - 1) % KEPT;
        if (kept[slot].size != size || differing(kept[slot].data, final, size) > slack) break;
        at = kept[slot].at;
    }
    return at;
}

/* Writes one captured picture as FOLDER/<ms>.ppm, to look at what changed when. */
static void save_frame(const char* folder, double ms, XImage* img, unsigned width, unsigned height)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%05.0f.ppm", folder, ms);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fprintf(f, "P6\n%u %u\n255\n", width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned long px = XGetPixel(img, (int)x, (int)y);
            const unsigned char rgb[3] = {(unsigned char)(px >> 16), (unsigned char)(px >> 8), (unsigned char)px};
            fwrite(rgb, 1, 3, f);
        }
    fclose(f);
}

/* The largest viewable top-level window that was not there before the start. */
static Window find_window(Display* dpy, Window root, Window* before, unsigned nbefore)
{
    Window r, p, *kids = NULL, best = 0;
    unsigned n = 0;
    long bestArea = 0;
    if (!XQueryTree(dpy, root, &r, &p, &kids, &n))
        return 0;
    for (unsigned i = 0; i < n; ++i) {
        int old = 0;
        for (unsigned j = 0; j < nbefore; ++j)
            if (before[j] == kids[i]) old = 1;
        XWindowAttributes a;
        if (old || !XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable || a.override_redirect)
            continue;
        const long area = (long)a.width * a.height;
        if (a.width >= 300 && a.height >= 200 && area > bestArea) { best = kids[i]; bestArea = area; }
    }
    if (kids) XFree(kids);
    return best;
}

static int supports_ping(Display* dpy, Window w)
{
    Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    Atom* protocols = NULL;
    int n = 0, found = 0;
    if (XGetWMProtocols(dpy, w, &protocols, &n)) {
        for (int i = 0; i < n; ++i) if (protocols[i] == ping) found = 1;
        XFree(protocols);
    }
    return found;
}

int main(int argc, char** argv)
{
    if (argc < 5) { fprintf(stderr, "usage: window_probe QUIET_MS MIN_MS MAX_MS program args...\n"); return 2; }
    const double quiet = atof(argv[1]), least = atof(argv[2]), limit = atof(argv[3]);
    const int trace = getenv("PROBE_TRACE") != NULL;
    const char* frames = getenv("PROBE_FRAMES");
    XInitThreads();
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) { fprintf(stderr, "no display\n"); return 2; }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(dpy);
    Window r, p, *before = NULL;
    unsigned nbefore = 0;
    XQueryTree(dpy, root, &r, &p, &before, &nbefore);
    pthread_t thread;
    pthread_create(&thread, NULL, pinger, NULL);
    usleep(50000);

    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    setpgid(child, child);

    Window win = 0;
    double windowAt = -1, lastChange = -1;
    unsigned char* previous = NULL;
    size_t previousSize = 0;
    long pixels = 0;
    for (;;) {
        const double t = now_ms();
        if (t - start > limit) break;
        if (!win) {
            win = find_window(dpy, root, before, nbefore);
            if (win) {
                windowAt = t;
                atomic_store(&canPing, supports_ping(dpy, win));
                atomic_store(&watched, (unsigned long)win);
            }
        } else {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, win, &a) && a.map_state == IsViewable) {
                XImage* img = XGetImage(dpy, win, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
                if (img) {
                    const size_t size = (size_t)img->bytes_per_line * (size_t)img->height;
                    long changed = 1L << 30;
                    if (previous && previousSize == size) changed = differing((const unsigned char*)img->data, previous, size);
                    /* Every repaint that changes a pixel counts: a status line or a
                     * count filled in late is part of the window being ready. */
                    if (changed > 0) {
                        lastChange = now_ms();
                        if (trace) fprintf(stderr, "change at %.0f ms: %ld pixels\n", lastChange - start, changed);
                        if (frames) save_frame(frames, lastChange - start, img, (unsigned)a.width, (unsigned)a.height);
                        keep(lastChange - start, (const unsigned char*)img->data, size);
                        pixels = (long)a.width * a.height;
                    }
                    free(previous);
                    previous = malloc(size);
                    memcpy(previous, img->data, size);
                    previousSize = size;
                    XDestroyImage(img);
                }
            }
            if (lastChange >= 0 && now_ms() - lastChange > quiet && now_ms() - start > least) break;
        }
        usleep(20000);
    }
    atomic_store(&stopping, 1);
    pthread_join(thread, NULL);
    /* A program that ended (crashed) before the watch was over did not settle:
     * its last picture is no finished listing, and counts as no time at all. */
    const int ended = waitpid(child, NULL, WNOHANG) == child;
    if (ended) {
        fprintf(stderr, "the program ended before it settled\n");
        lastChange = -1;
    }
    long rssKb = -1;
    char statusPath[64];
    snprintf(statusPath, sizeof statusPath, "/proc/%d/status", (int)child);
    FILE* status = fopen(statusPath, "r");
    if (status) {
        char line[256];
        while (fgets(line, sizeof line, status))
            if (sscanf(line, "VmRSS: %ld", &rssKb) == 1) break;
        fclose(status);
    }
    kill(-child, SIGTERM);
    usleep(500000);
    kill(-child, SIGKILL);
    if (!ended)
        waitpid(child, NULL, 0);
    const double near = previous ? near_final(previous, previousSize, pixels / 200) : -1;
    printf("window_ms=%.0f settled_ms=%.0f near_ms=%.0f max_ping_ms=%.1f pings=%ld ping=%s rss_kb=%ld\n",
           windowAt < 0 ? -1 : windowAt - start, lastChange < 0 ? -1 : lastChange - start, near, maxPing, pings,
           atomic_load(&canPing) ? "yes" : "no", rssKb);
    XCloseDisplay(dpy);
    return lastChange < 0 ? 1 : 0;
}

#include "pane/PaneWatcher.h"

#include "core/Sys.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Entry changes, finished writes and touches; not every write of a file being
// copied in, which would flood the main thread during large transfers.
constexpr uint32_t targetMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
                                | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t parentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

} // namespace

// One inotify descriptor for the whole process: the per-user limit on inotify
// instances is small, and every tab of every side has a watcher.
class InotifyHub : public QObject {
public:
    static InotifyHub& instance()
    {
        static InotifyHub hub;
        return hub;
    }

    int add(const std::string& path, uint32_t mask, PaneWatcher* watcher)
    {
        if (fd_ < 0)
            return -1;
        const int wd = inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
        if (wd >= 0)
            users_[wd].insert(watcher);
        return wd;
    }

    // Runs inotify_add_watch on a background thread (one at a time, in order)
    // and hands the descriptor to `watcher` on the main thread, with the events
    // the descriptor got before then.
    std::shared_future<void> addSoon(const std::string& path, uint32_t mask, PaneWatcher* watcher, uint64_t ticket)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::shared_future<void> ready = done->get_future().share();
        if (fd_ < 0) {
            done->set_value();
            return ready;
        }
        QPointer<PaneWatcher> weak(watcher);
        ++pendingArms_;
        arming().start([this, fd = fd_, path, mask, weak, ticket, done] {
            const int wd = inotify_add_watch(fd, path.c_str(), mask | IN_MASK_ADD);
            QMetaObject::invokeMethod(
                this, [this, wd, weak, ticket] { adopt(wd, weak.data(), ticket); }, Qt::QueuedConnection);
            done->set_value();
        });
        return ready;
    }

    void remove(int wd, PaneWatcher* watcher)
    {
        auto it = users_.find(wd);
        if (it == users_.end())
            return;
        it->second.erase(watcher);
        if (it->second.empty()) {
            users_.erase(it);
            inotify_rm_watch(fd_, wd);
        }
    }

private:
    static QThreadPool& arming()
    {
        static QPointer<QThreadPool> pool;
        if (!pool) {
            pool = new QThreadPool(qApp);
            pool->setMaxThreadCount(1);
        }
        return *pool;
    }

    void adopt(int wd, PaneWatcher* watcher, uint64_t ticket)
    {
        uint32_t early = 0;
        if (auto it = early_.find(wd); it != early_.end()) {
            early = it->second;
            early_.erase(it);
        }
        if (--pendingArms_ == 0)
            early_.clear();
        if (wd < 0)
            return;
        if (watcher && watcher->armTicket_ == ticket) {
            // A descriptor already dropped by the kernel is not kept; the
            // watcher sets up a new one on hearing so.
            if (!(early & IN_IGNORED))
                users_[wd].insert(watcher);
            watcher->adoptTarget(ticket, wd, early);
        } else if (!users_.count(wd) && !(early & IN_IGNORED)) {
            // Stopped or re-armed meanwhile, and nobody else listens there.
            inotify_rm_watch(fd_, wd);
        }
    }

    InotifyHub()
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &InotifyHub::readEvents);
        }
    }
    ~InotifyHub() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                dispatch(event->wd, event->mask, event->len ? std::string(event->name) : std::string());
            }
        }
    }

    void dispatch(int wd, uint32_t mask, const std::string& name)
    {
        // A watch set up in the background may get this descriptor (a new one,
        // or one shared with another watcher of the same folder) before it is
        // handed over: keep what the descriptors saw until then.
        if (pendingArms_ > 0)
            early_[wd] |= mask;
        auto it = users_.find(wd);
        if (it == users_.end())
            return;
        // A handler may stop or re-arm its watcher, which edits users_.
        const std::unordered_set<PaneWatcher*> watchers = it->second;
        if (mask & IN_IGNORED)
            users_.erase(wd);
        for (PaneWatcher* w : watchers)
            w->handle(wd, mask, name);
    }

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::unordered_map<int, std::unordered_set<PaneWatcher*>> users_;
    std::unordered_map<int, uint32_t> early_; // events seen while background arms are pending
    int pendingArms_ = 0;
};

PaneWatcher::PaneWatcher(QObject* parent) : QObject(parent) {}

PaneWatcher::~PaneWatcher() { stop(); }

bool PaneWatcher::watch(const std::string& path)
{
    stop();
    path_ = path;
    name_ = Sys::lastComponent(path);
    if (path != "/")
        parentWd_ = InotifyHub::instance().add(Sys::parent(path), parentMask, this);
    armTarget();
    return isWatching();
}

std::shared_future<void> PaneWatcher::watchSoon(const std::string& path)
{
    stop();
    path_ = path;
    name_ = Sys::lastComponent(path);
    if (path != "/")
        parentWd_ = InotifyHub::instance().add(Sys::parent(path), parentMask, this);
    return InotifyHub::instance().addSoon(path, targetMask, this, ++armTicket_);
}

void PaneWatcher::adoptTarget(uint64_t ticket, int wd, uint32_t early)
{
    if (ticket != armTicket_)
        return;
    dropTarget();
    targetWd_ = wd;
    if (early)
        handle(wd, early, std::string());
}

void PaneWatcher::stop()
{
    dropTarget();
    if (parentWd_ >= 0)
        InotifyHub::instance().remove(parentWd_, this);
    parentWd_ = -1;
    path_.clear();
}

void PaneWatcher::armTarget()
{
    dropTarget();
    targetWd_ = InotifyHub::instance().add(path_, targetMask, this);
}

void PaneWatcher::dropTarget()
{
    // A background arm still under way is no longer wanted.
    ++armTicket_;
    if (targetWd_ >= 0)
        InotifyHub::instance().remove(targetWd_, this);
    targetWd_ = -1;
}

void PaneWatcher::handle(int wd, uint32_t mask, const std::string& name)
{
    if (wd == targetWd_) {
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            // The watched object left its path: watch whatever holds it now.
            if (mask & IN_IGNORED)
                targetWd_ = -1;
            armTarget();
        }
        emit entryChanged(name);
        emit changed();
    } else if (wd == parentWd_) {
        if (mask & IN_IGNORED) {
            parentWd_ = -1;
            return;
        }
        if (name != name_)
            return;
        // Our name was made, replaced or removed in the parent.
        armTarget();
        emit entryChanged(std::string());
        emit changed();
    }
}

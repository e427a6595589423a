#include "pane/PaneWatcher.h"

#include "core/Sys.h"
#include "platform/Background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <sys/inotify.h>
#include <unistd.h>
#include <map>
#include <set>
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

    // Whether there is a descriptor to add watches to.
    bool usable() const { return fd_ >= 0; }

    int add(const std::string& path, uint32_t mask, InotifyClient* watcher)
    {
        if (fd_ < 0)
            return -1;
        const int wd = inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
        if (wd >= 0)
            users_[wd].insert(watcher);
        return wd;
    }

    // Runs inotify_add_watch for the parent folder `parent` (when not empty)
    // and then for `path` on a background thread (one arm at a time, in order)
    // and hands both descriptors to `watcher` on the main thread while `owner`
    // (the watcher itself) lives, with the events they got before then; `name`
    // is the last component of `path`. The main thread never adds a watch itself
    // here: while another arm marks a large folder's entries, the kernel holds
    // this descriptor's lock and any add would wait for it.
    std::shared_future<void> addSoon(const std::string& path, uint32_t mask, const std::string& parent,
                                     uint32_t parentMask, QObject* owner, InotifyClient* watcher, uint64_t ticket,
                                     const std::string& name)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::shared_future<void> ready = done->get_future().share();
        if (fd_ < 0) {
            done->set_value();
            return ready;
        }
        QPointer<QObject> weak(owner);
        ++pendingArms_;
        pendingNames_.insert(name);
        Background::start(
            [this, fd = fd_, path, mask, parent, parentMask, weak, watcher, ticket, name, done] {
                const int parentWd = parent.empty() ? -1 : inotify_add_watch(fd, parent.c_str(), parentMask | IN_MASK_ADD);
                const int wd = inotify_add_watch(fd, path.c_str(), mask | IN_MASK_ADD);
                // The hub lives as long as the application; `weak` may be gone,
                // and adopt then gives the descriptors back.
                Background::post(this, [this, wd, parentWd, weak, watcher, ticket, name] {
                    adopt(wd, parentWd, weak ? watcher : nullptr, ticket, name);
                });
                done->set_value();
            },
            {.pool = &arming()});
        return ready;
    }

    void remove(int wd, InotifyClient* watcher)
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

    void adopt(int wd, int parentWd, InotifyClient* watcher, uint64_t ticket, const std::string& name)
    {
        auto take = [](auto& map, const auto& key) {
            uint32_t mask = 0;
            if (auto it = map.find(key); it != map.end()) {
                mask = it->second;
                map.erase(it);
            }
            return mask;
        };
        const uint32_t early = take(early_, wd);
        const uint32_t parentEarly = take(early_, parentWd);
        const uint32_t nameEarly = take(earlyNamed_, std::make_pair(parentWd, name));
        if (auto it = pendingNames_.find(name); it != pendingNames_.end())
            pendingNames_.erase(it);
        if (--pendingArms_ == 0) {
            early_.clear();
            earlyNamed_.clear();
        }
        const bool current = watcher && watcher->wantsArm(ticket);
        // A descriptor already dropped by the kernel is not kept; the watcher
        // sets up a new one on hearing so.
        const bool keepParent = current && parentWd >= 0 && !(parentEarly & IN_IGNORED);
        if (keepParent) {
            users_[parentWd].insert(watcher);
        } else if (parentWd >= 0 && !users_.count(parentWd) && !(parentEarly & IN_IGNORED)) {
            // Stopped or re-armed meanwhile, and nobody else listens there.
            inotify_rm_watch(fd_, parentWd);
        }
        if (wd >= 0) {
            if (current) {
                if (!(early & IN_IGNORED))
                    users_[wd].insert(watcher);
            } else if (!users_.count(wd) && !(early & IN_IGNORED)) {
                inotify_rm_watch(fd_, wd);
            }
        }
        // Registered first: what the watcher does on hearing the early events
        // (watch again, stop) goes through this hub's books.
        if (current)
            watcher->armed(ticket, wd, early, keepParent ? parentWd : -1, nameEarly, name);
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
        if (pendingArms_ > 0) {
            early_[wd] |= mask;
            // In a parent folder, only the names of folders being armed matter.
            if (!name.empty() && pendingNames_.count(name))
                earlyNamed_[std::make_pair(wd, name)] |= mask;
        }
        auto it = users_.find(wd);
        if (it == users_.end())
            return;
        // A handler may stop or re-arm its watcher, which edits users_.
        const std::unordered_set<InotifyClient*> watchers = it->second;
        if (mask & IN_IGNORED)
            users_.erase(wd);
        for (InotifyClient* w : watchers)
            w->handle(wd, mask, name);
    }

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::unordered_map<int, std::unordered_set<InotifyClient*>> users_;
    std::unordered_map<int, uint32_t> early_; // events seen while background arms are pending
    std::map<std::pair<int, std::string>, uint32_t> earlyNamed_; // the same, per parent and armed name
    std::multiset<std::string> pendingNames_;                     // the names of the folders being armed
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
    InotifyHub& hub = InotifyHub::instance();
    arming_ = hub.usable();
    return hub.addSoon(path, targetMask, path != "/" ? Sys::parent(path) : std::string(), parentMask, this, this,
                       ++armTicket_, name_);
}

void PaneWatcher::armed(uint64_t ticket, int wd, uint32_t early, int parentWd, uint32_t nameEarly,
                        const std::string& name)
{
    arming_ = false;
    if (parentWd >= 0)
        parentWd_ = parentWd;
    if (wd >= 0)
        adoptTarget(ticket, wd, early);
    // The folder's own name made, replaced or removed in the parent before
    // the hand-over.
    if (parentWd >= 0 && nameEarly && parentWd_ == parentWd)
        handle(parentWd, nameEarly, name);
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
    arming_ = false;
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

#pragma once

#include <QObject>
#include <cstdint>
#include <future>
#include <string>

// What the process's one inotify descriptor (the hub in PaneWatcher.cpp) asks
// of a watcher. PaneWatcher inherits it privately: only the hub, which each
// watcher hands itself to as a client, can call these.
class InotifyClient {
public:
    // An event of descriptor `wd`: about the entry `name`, or the watched object itself (empty).
    virtual void handle(int wd, uint32_t mask, const std::string& name) = 0;
    // Whether the background watch `ticket` is still the one wanted.
    virtual bool wantsArm(uint64_t ticket) const = 0;
    // That watch is set up: `wd` on the object (-1 when it could not be), kept
    // with the events it got before now (`early`); `parentWd` on the parent
    // folder (-1 when not kept), and the events about `name` there (`nameEarly`).
    virtual void armed(uint64_t ticket, int wd, uint32_t early, int parentWd, uint32_t nameEarly,
                       const std::string& name) = 0;

protected:
    ~InotifyClient() = default;
};

// Watches one folder (or archive file) for changes of its entries. It also
// watches the parent folder for the name itself, so a folder or file that is
// replaced (deleted and made again, or saved by writing a new file and renaming
// it over the old one) is watched again under the same path.
class PaneWatcher : public QObject, private InotifyClient {
    Q_OBJECT
public:
    explicit PaneWatcher(QObject* parent = nullptr);
    ~PaneWatcher() override;

    // Starts watching `path`; false when nothing could be watched.
    bool watch(const std::string& path);
    // The same, except that the watch on `path` itself is set up on a background
    // thread: on a folder of many entries the kernel marks every entry it holds
    // in memory, which takes milliseconds per 10,000 entries. Becomes ready once
    // the watch is set up; a change made after that is reported.
    std::shared_future<void> watchSoon(const std::string& path);
    void stop();
    // True also while a background watch is being set up.
    bool isWatching() const { return targetWd_ >= 0 || parentWd_ >= 0 || arming_; }
    const std::string& path() const { return path_; }

signals:
    // One entry of the watched folder changed (`name`), or the watched object
    // itself (empty name); `changed` follows.
    void entryChanged(const std::string& name);
    void changed();

private:
    void handle(int wd, uint32_t mask, const std::string& name) override;
    bool wantsArm(uint64_t ticket) const override { return ticket == armTicket_; }
    void armed(uint64_t ticket, int wd, uint32_t early, int parentWd, uint32_t nameEarly,
               const std::string& name) override;
    void armTarget();
    void dropTarget();
    void adoptTarget(uint64_t ticket, int wd, uint32_t early);

    std::string path_;
    std::string name_; // last component, as the parent's events name it
    int targetWd_ = -1;
    int parentWd_ = -1;
    uint64_t armTicket_ = 0; // the target arm whose result is still wanted
    bool arming_ = false;    // a background watch is under way
};

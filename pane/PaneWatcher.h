#pragma once

#include <QObject>
#include <string>

// Watches one folder (or archive file) for changes of its entries. It also
// watches the parent folder for the name itself, so a folder or file that is
// replaced (deleted and made again, or saved by writing a new file and renaming
// it over the old one) is watched again under the same path.
class PaneWatcher : public QObject {
    Q_OBJECT
public:
    explicit PaneWatcher(QObject* parent = nullptr);
    ~PaneWatcher() override;

    // Starts watching `path`; false when nothing could be watched.
    bool watch(const std::string& path);
    void stop();
    bool isWatching() const { return targetWd_ >= 0 || parentWd_ >= 0; }
    const std::string& path() const { return path_; }

signals:
    void changed();

private:
    friend class InotifyHub;
    void handle(int wd, uint32_t mask, const std::string& name);
    void armTarget();
    void dropTarget();

    std::string path_;
    std::string name_; // last component, as the parent's events name it
    int targetWd_ = -1;
    int parentWd_ = -1;
};

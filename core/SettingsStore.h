#pragma once

#include <QString>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// One preferences file. Reads and writes are served from memory at once; the file
// is written behind, on a thread of its own, because saving it waits for its lock
// and for the disk (which can take seconds on a busy machine) and must never
// stall the user interface. After each save the memory copy takes in what other
// running instances wrote, with this instance's newer changes laid over it.
// The store acts only on its own file: through a symbolic link it writes only
// to a regular file of the user's, and it never renames or changes the mode of
// anything but that file and its own folder.
class SettingsStore {
public:
    explicit SettingsStore(QString path);
    ~SettingsStore(); // writes what is pending, then stops its thread

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    // An invalid value removes the key.
    void set(const QString& key, const QVariant& value);
    // Waits until every change is in the file, then re-reads the file.
    void sync();
    // Waits until the writer has nothing pending and is not writing.
    void waitUntilIdle();
    // The same for `bound` at most; true when it got there.
    bool waitUntilIdle(std::chrono::milliseconds bound);
    const QString& path() const { return path_; }

private:
    using Change = std::pair<QString, QVariant>;
    void writerLoop();
    static void apply(QVariantMap& map, const Change& change);

    const QString path_;
    QString filePath_;      // the file read and written (a link's checked target); empty: none
    bool writable_ = true;  // false: changes stay in memory (the path is not a file we may write)
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    QVariantMap memory_;
    std::vector<Change> pending_;
    bool reloadRequested_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

#pragma once

#include "platform/CancelToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class SimpleTable;
class ToolLabel;

// The "MD5 / SHA-256 Checksums" window: lists the chosen files, hashes them one
// after another off the main thread, caches each result for the panes' checksum
// column, compares the sums with a pasted one and copies them all.
class ChecksumTool : public QObject {
    Q_OBJECT
public:
    struct Record {
        std::string path;
        QString md5;
        QString sha;
    };

    // Opens a window for the paths that are not folders (a link to a folder is a
    // folder; a missing path stays and ends as unreadable). With none left it
    // shows the "Select one or more files." notice instead. The paths are looked
    // at off the main thread, so the window opens a moment after the call.
    static void show(const std::vector<std::string>& paths);

    // The window's parts, for the window itself and its tests.
    SimpleTable* list = nullptr;
    QLineEdit* expected = nullptr;
    ToolLabel* status = nullptr;
    QPushButton* copyButton = nullptr;
    // One record per file whose sums were computed, in the order they finished.
    std::vector<Record> sums;
    // Set when the window closes: the file being read stops at its next chunk.
    CancelTokenPtr token;

    // Colours the rows whose sums equal the expected text and says which matched.
    void compare();
    // Puts one "md5  sha256  name" line for every computed file on the clipboard,
    // names as bytes, escaped as the checksum command-line tools write them.
    void copyAll();
    // One such line: a name holding a line feed, a carriage return or a
    // backslash gets them escaped ("\n", "\r", "\\") and the line a leading
    // backslash, as md5sum and sha256sum write and read it.
    static QByteArray line(const Record& record);

    ChecksumTool();

private:
    static void open(std::vector<std::string> files);
    // Widens the sum columns to whole sums; the window width that shows every column.
    int fitSums(int width);
    void run(std::vector<std::string> files);
    void finished(int index, int count, const std::string& path, const QString& md5, const QString& sha, bool ok);
};

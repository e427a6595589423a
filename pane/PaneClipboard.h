#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FilePane;
class QMimeData;

// Copy, cut and paste between a pane and the desktop clipboard. Files travel as
// text/uri-list with the two markers the other Linux file managers read and
// write (x-special/gnome-copied-files, application/x-kde-cutselection), so a
// copy or cut made here pastes there and theirs here. A cut of ours carries a
// token of our own; it pastes as a move once, while the clipboard still holds it.
class PaneClipboard : public QObject {
    Q_OBJECT
public:
    explicit PaneClipboard(FilePane& pane);

    void copySelection(bool cut);
    void paste();

    // The clipboard contents for these paths; `cutToken` set marks a cut.
    static QMimeData* filesData(const std::vector<std::string>& paths, std::optional<qint64> cutToken);
    // The file paths on the clipboard data, in order, and whether it was put there by a cut.
    struct Files {
        std::vector<std::string> paths;
        bool cut = false;            // a cut of another program
        std::optional<qint64> token; // our own cut's token
        QByteArray marker;           // what identifies a foreign cut once pasted
    };
    static Files readFiles(const QMimeData& data);

    static inline const char* tokenType = "application/x-tarvelo-cut-token";

    // Test seam: called on the worker with a pasted file's path before its
    // bytes are written; true makes the write fail (a full disk).
    static inline std::function<bool(const std::string& path)> failWrite;

private:
    void writeFiles(const std::vector<std::string>& paths, bool cut);
    // Writes the new file and starts its rename; beeps on any failure.
    void pasteFile(const std::string& name, QByteArray bytes);

    FilePane& pane_;
};

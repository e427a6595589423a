#pragma once

#include "core/ListProgress.h"
#include "core/Result.h"
#include "core/Timestamp.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileItem;
using FileItemPtr = std::shared_ptr<FileItem>;
using FileItems = std::vector<FileItemPtr>;

// One entry of a listing: a real folder's entry or an archive member. Items are
// shared by reference between a pane's full and filtered lists and never change
// after they are made, except for the kind text computed on first read.
class FileItem {
public:
    std::string name;  // last path component, raw bytes
    std::string path;  // full path, or an archive virtual path
    bool isDir = false;     // entered as a folder: a folder, or a link to a folder
    bool isPackage = false; // a folder presented as one document; no listing here makes one
    bool isLink = false;    // the entry itself is a symbolic link
    bool isHidden = false;  // a name starting with ".", or listed in the folder's .hidden file
    bool isBrokenLink = false; // a symbolic link whose target could not be reached when listed
    int64_t size = 0;       // bytes; -1 for folders and packages
    Timestamp date;         // modification time; Timestamp::none() when unknown
    Timestamp targetDate;   // a link's target's modification time, read with the listing; none otherwise
    uint64_t ino = 0;       // the entry's inode when listed (actions check it is still that entry); 0 when unknown

    FileItem() = default;
    FileItem(std::string name, std::string path, bool isDir, bool isPackage, bool isLink, bool isHidden,
             int64_t size, Timestamp date);

    // "PDF file" / "Fichier PDF", "Broken link" / "Lien brisé"; computed on
    // first read (on every read for an ending too rare to keep a shared text
    // of). Only the main thread reads it.
    QString kind() const;
    // Sets the kind text where the name does not tell it (an archive's named
    // pipe: a few fixed texts); only before the item is shared.
    void setKind(QString kind) { kind_ = sharedKind(std::move(kind), true); }
    // The name as display text: control and bidirectional characters made visible.
    QString displayName() const;

    // The folder's entries in the order the system returns them, or why the
    // folder cannot be listed (missing, not a folder, no permission), in the
    // system's words. With `progress`, the count of entries found is kept up
    // to date, and a stop asked for there ends the listing with ECANCELED.
    static Result<FileItems> list(const std::string& dir, ListProgress* progress = nullptr);

private:
    // The one copy of a kind text that every item of that kind points to: a
    // folder of a million items holds a few dozen kinds. The texts are kept for
    // the whole run, so only a bounded number of them: past it, nothing (the
    // item works its kind out when read) unless `always`.
    static const QString* sharedKind(QString kind, bool always);

    mutable const QString* kind_ = nullptr;
};

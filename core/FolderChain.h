#pragma once

#include "core/SysError.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// Open folders from one anchor folder down to the folder last asked for. Every
// folder below the anchor is reached one name at a time from its parent's
// descriptor with O_NOFOLLOW|O_DIRECTORY, so a link put in place of a folder is
// never followed, and a folder is always checked to be the one met earlier under
// that path (or the one a scan saw there): a folder swapped for another item
// stops the caller instead of sending it elsewhere. The descriptors only locate
// folders (O_PATH): they serve the *at calls, and a folder that may be crossed
// but not listed is still reached, as a path through it would be.
//
// At most `held` descriptors stay open however deep the tree: beyond that the
// upper levels are closed and, when the walk climbs back, reopened through ".."
// from the child and checked against their device and inode.
class FolderChain {
public:
    explicit FolderChain(size_t held = 32) : held_(held < 2 ? 2 : held) {}
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The descriptor of the folder `path`, whose first `anchorLength` bytes name
    // the anchor (opened by that path, links in it followed as the caller gave
    // them). The descriptor stays valid until the next call. With `create`,
    // missing folders below the anchor are made with `mode`. Throws SysError: the
    // system's error, or replacedError() for a folder that is now a link,
    // another item, or not the folder met before.
    int open(const std::string& path, size_t anchorLength, bool create = false, mode_t mode = 0777);
    // The descriptor of the folder that holds `path` (its parent), as open().
    int openParent(const std::string& path, size_t anchorLength);

    // The anchor `path` is the folder `fd` holds (a descriptor of the caller's,
    // duplicated here): it is never opened by its path, so a folder the caller
    // made and opened itself stays the one written in.
    void holdAnchor(const std::string& path, int fd);

    // The folder at `path` must be this one when it is opened (from a scan).
    void expect(const std::string& path, dev_t dev, ino_t ino);
    // Closes every descriptor; what is known of folders stays.
    void close();

    // How many descriptors are open now (for tests of the bound).
    size_t openCount() const;

    static SysError replacedError();
    static bool isReplaced(const SysError& error);

private:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
    };
    // A level's path is the first `end` bytes of path_: the chain stores each
    // level's path once, not once per level, so a deep chain takes memory in
    // proportion to its depth.
    struct Level {
        size_t end = 0;
        int fd = -1;
        Identity id;
    };
    // A folder met below another, by the other's identity and its own name: what
    // is known of every folder of a deep tree, without a full path for each.
    struct Child {
        dev_t dev;
        ino_t ino;
        std::string name;
        bool operator==(const Child&) const = default;
    };
    struct ChildHash {
        size_t operator()(const Child& c) const
        {
            return std::hash<std::string>()(c.name) ^ (size_t(c.ino) * 0x9e3779b97f4a7c15ULL) ^ size_t(c.dev);
        }
    };

    void openAnchor(const std::string& anchor);
    void push(size_t end, int fd, const Identity& id);
    void pop();
    // Checks `fd`, the folder `name` below the level `parent` (the anchor when
    // null), against what is known of it and remembers it; closes it and throws
    // when it differs. `path` is its full path.
    Identity check(const Level* parent, std::string_view name, std::string_view path, int fd);
    // Whether anything is known of the folder `name` below `parent` (at `path`).
    bool isKnown(const Level& parent, std::string_view name, std::string_view path) const;

    size_t held_;
    std::string heldAnchor_; // the anchor given as a descriptor, if any
    int heldAnchorFd_ = -1;
    std::string path_;         // the path of the deepest level; every level's path begins it
    std::vector<Level> chain_; // [0] is the anchor; open levels are [0] and a contiguous tail
    size_t open_ = 0; // levels whose descriptor is open
    size_t tail_ = 1; // the levels from 1 to tail_ - 1 are let go
    std::unordered_map<std::string, Identity> anchors_;    // anchors met, by path
    std::unordered_map<Child, Identity, ChildHash> known_; // folders met below them
    std::unordered_map<std::string, Identity> expected_;   // what a scan saw, by path
};

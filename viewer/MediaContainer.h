#pragma once

#include <QByteArray>
#include <chrono>
#include <string>

struct AVFormatContext;
struct AVIOContext;

class CancelToken;

// A sound or video file opened by libavformat through a descriptor of ours:
// the container is recognised by the file's content alone, never by its name,
// and only the local container formats of `formatWhitelist` are accepted. Text
// playlists, manifests and concatenation lists are refused whatever their name, and any
// further file or address a container names (a playlist's entries, a reference
// movie's) is refused too. Reading stops at the deadline or when `token` is
// cancelled.
class MediaContainer {
public:
    // Opens `path` when it is a regular file; `context()` is null when the
    // file cannot be opened or its container is not on the list.
    MediaContainer(const std::string& path, std::chrono::steady_clock::duration limit,
                   const CancelToken* token = nullptr);
    ~MediaContainer();
    MediaContainer(const MediaContainer&) = delete;
    MediaContainer& operator=(const MediaContainer&) = delete;

    AVFormatContext* context() const { return ctx_; }
    bool pastDeadline() const;

    // The container formats (libavformat demuxer names) that may be opened.
    static const char* formatWhitelist();
    // True when the file at `path` opens as one of them. It reads the file:
    // never on the main thread.
    static bool isAllowed(const std::string& path);
    // True when `head`, the start of a file, is a text list naming other files
    // or addresses (an M3U or HLS playlist, a concatenation list, a PLS, ASX,
    // SMIL or XSPF playlist, a DASH manifest) or any other markup.
    static bool isTextList(const QByteArray& head);

    struct Stop {
        std::chrono::steady_clock::time_point deadline;
        const CancelToken* token = nullptr;
    };

private:
    int fd_ = -1;
    Stop stop_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* ctx_ = nullptr;
};

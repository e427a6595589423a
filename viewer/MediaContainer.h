#pragma once

#include <chrono>
#include <string>

struct AVFormatContext;
struct AVIOContext;

// A sound or video file opened by libavformat through a descriptor of ours:
// only the local container formats of `formatWhitelist` are accepted, and any
// further file or address the container names (a playlist's entries, a
// reference movie's) is refused. Reading stops at the deadline.
class MediaContainer {
public:
    // Opens `path` when it is a regular file; `context()` is null when the
    // file cannot be opened or its container is not on the list.
    MediaContainer(const std::string& path, std::chrono::steady_clock::duration limit);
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

private:
    int fd_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* ctx_ = nullptr;
};

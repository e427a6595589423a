#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class FileItem;

// The one-line media description of the pane's media column: an image's pixel
// size with its date taken and camera model, or a sound's or video's duration
// with its picture size or data rate. Descriptions are read one at a time on a
// private low-priority thread and cached for the life of the process, keyed by
// path and modification date, so the pane never waits for a file.
namespace MediaInfo {

// The description when it is known or needs no reading (folders, files that are
// neither images nor media: the empty text). Nothing while it is being read:
// `done` then runs on the main thread once the text is cached, for every caller
// that asked for the key while it was being read. Main thread only.
std::optional<QString> get(const FileItem& item, std::function<void()> done);

// The bounds of one file's description.
constexpr qint64 memoryLimitBytes = 256LL * 1024 * 1024;
constexpr int timeLimitMs = 5000;

// Reads the description of a file synchronously, in a decoding helper
// (platform/DecodeHelper) within the bounds above. Only regular files are read
// (a FIFO or a device named like a picture never blocks); a file that cannot
// be read or parsed, or breaks a bound, gives the empty text.
QString read(const std::string& path);
// The same in this process: what the helper runs.
QString readHere(const std::string& path);

// "m:ss" below an hour, "h:mm:ss" from an hour on; the empty text for a duration
// that is not a finite number above zero.
QString duration(double seconds);

// Quitting: drops the reads waiting to start. The read under way runs on a
// thread the exit does not wait for.
void stopReading();

// The cache key of a file: its path, "|", its modification date in seconds.
std::string key(const std::string& path, double seconds);

} // namespace MediaInfo

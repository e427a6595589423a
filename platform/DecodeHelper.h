#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

// Files that are only looked at (pictures, drawings, documents, sounds and
// videos) are decoded by a helper program, never in this process: the libraries
// they are handed to are outside code, and a crafted file can crash them, make
// them wait on a FIFO or spend gigabytes. A helper serves one request at a time;
// it starts with no descriptor but its channel, its working folder is "/", and
// each request runs under an address-space limit and a time limit. A helper that
// breaks a bound, crashes or answers nonsense is killed and the file counts as
// unreadable; the next request gets a fresh helper. Idle helpers wait for the
// next request, so a folder of pictures costs one start, not one per file. A
// few helpers run at once; further requests wait their turn.
namespace DecodeHelper {

// What the helper is asked for; the helper program gives each its meaning.
enum class Job : quint8 {
    preview = 1,      // the preview's picture or card
    mediaDescription, // the media column's text
    viewerImage,      // the viewer's picture
};

struct Request {
    Job job = Job::preview;
    std::string path;
    QSize box;              // the area to fit a picture into, in device pixels; empty: its own size
    qint64 pixelLimit = 0;  // the most bytes a decoded picture may take
    qint64 memoryLimit = 0; // the most address space the helper may add while it decodes
    int timeLimitMs = 0;    // the most time the request may take, a helper's start included
    bool english = true;    // the language of the texts in the reply
};

struct Reply {
    QImage image;      // null when the job gives no picture
    QSize fullSize;    // the picture's own size, when known
    QStringList texts; // card lines or a description
};

// Runs `request` in a helper and waits for it (first for a free helper when
// the most that run at once are busy). Nothing when the helper broke a bound,
// crashed or could not be started. Safe on any thread but the main one.
std::optional<Reply> run(const Request& request);

// The helper program; unless set (tests), "tarvelo-decode" beside this
// program's executable, else the one installed with the program, found
// relative to the program first so that a moved install finds its own. The
// idle helpers of the previous program end.
void setProgram(const std::string& path);

// Why the last helper start failed: the program looked for and the system's
// error number. Nothing once a start succeeds.
struct StartFailure {
    std::string program;
    int error = 0;
};
std::optional<StartFailure> startFailure();

// How many requests wait for a free helper.
int queued();

// Helper side: answers the requests read on standard input, on standard
// output, until the input ends. `work` decodes one request.
int serve(const std::function<Reply(const Request&)>& work);

// The wire format, both ways; a decoder is nothing when the bytes are not one
// whole message within the limits.
QByteArray encodeRequest(const Request& request);
std::optional<Request> decodeRequest(const QByteArray& bytes);
QByteArray encodeReply(const Reply& reply);
std::optional<Reply> decodeReply(const QByteArray& bytes, qint64 pixelLimit);

} // namespace DecodeHelper

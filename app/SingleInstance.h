#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

// One Tarvelo per user: the first instance listens on a local socket in the
// user's runtime folder; a later start hands its folder arguments over and
// exits. Only a peer running under our own user id is heard, and the folders
// it sends are checked again here, as the command line's are. Every message
// gets an answer, accepted or refused, so a client never mistakes a refusal
// for the absence of a running instance.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "tarvelo.socket" in the private runtime folder (PrivateTemp::runtimeRoot).
    static QString defaultSocketPath();

    enum class HandOver {
        accepted,   // a running instance took the folders: this start is over
        refused,    // a running instance answered no: this start is over too
        noInstance, // nobody (of ours) is listening: this start runs the window
        noAnswer,   // an instance took the connection but never answered in time: this start is over
    };
    // Client side. Sends at most what the server accepts (the first `maxFolders`
    // folders, within `maxMessage` bytes) and says on standard error what was left out.
    // The whole exchange after the connection takes at most `timeoutMs`.
    HandOver handOver(const std::vector<std::string>& folders, int timeoutMs = 3000);
    // Server side: starts listening; a socket file left by a dead instance is
    // replaced. With `replace` (a relaunch) the old instance's socket is taken over.
    bool listen(bool replace = false);
    bool isListening() const;
    // Stops listening and removes the socket file: a later start runs its own
    // window instead of waiting for an answer from this one.
    void stopListening();

    // Called on the main thread with the checked folders of each accepted hand-over.
    std::function<void(const std::vector<std::string>&)> onFolders;

    // The wire format: a magic line, then a count and length-prefixed byte strings.
    static QByteArray encode(const std::vector<std::string>& folders);
    // Absent when the message is malformed, incomplete or too large.
    static std::optional<std::vector<std::string>> decode(const QByteArray& message);
    // What the bytes received so far amount to.
    enum class Received { complete, partial, malformed };
    static Received examine(const QByteArray& message, std::vector<std::string>* folders = nullptr);
    // How many of `folders`, from the first on, fit in one message.
    static size_t fitting(const std::vector<std::string>& folders);
    // True when the connected peer of the descriptor runs under our user id.
    static bool peerIsSameUser(qintptr descriptor);

    static constexpr int maxFolders = 16;
    static constexpr int maxMessage = 64 * 1024;

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    static void answer(QLocalSocket* socket, bool accepted);

    QString path_;
    QLocalServer* server_ = nullptr;
};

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
// it sends are checked again here, as the command line's are.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/tarvelo.socket, else inside our private temporary folder.
    static QString defaultSocketPath();

    // Client side: true when a running instance took the folders (possibly none).
    bool handOver(const std::vector<std::string>& folders, int timeoutMs = 3000);
    // Server side: starts listening; a socket file left by a dead instance is
    // replaced. With `replace` (a relaunch) the old instance's socket is taken over.
    bool listen(bool replace = false);
    bool isListening() const;

    // Called on the main thread with the checked folders of each accepted hand-over.
    std::function<void(const std::vector<std::string>&)> onFolders;

    // The wire format: a magic line, then a count and length-prefixed byte strings.
    static QByteArray encode(const std::vector<std::string>& folders);
    // Absent when the message is malformed, incomplete or too large.
    static std::optional<std::vector<std::string>> decode(const QByteArray& message);
    // True when the connected peer of the descriptor runs under our user id.
    static bool peerIsSameUser(qintptr descriptor);

    static constexpr int maxFolders = 16;
    static constexpr int maxMessage = 64 * 1024;

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
};

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QTimer;

// The link to the companion music player: polls its loopback HTTP interface
// every 2 seconds while the title strip is shown, keeps the last known state and
// sends its three remote-control commands. Any local user can listen on that
// port, so each exchange is bounded in time and bytes and never redirected.
// Everything here runs on the main thread.
class PlinkarLink : public QObject {
public:
    // The six fields of one poll's result.
    struct State {
        bool available = false;
        bool playing = false;
        QString appVersion;
        QString title;
        QString artist;
        QString nextText;
        bool operator==(const State&) const = default;
    };

    // Replies of this many bytes or more are refused before they are parsed.
    static constexpr qint64 maxReply = 20000;

    static PlinkarLink& shared();
    PlinkarLink();

    bool available() const { return state_.available; }
    bool playing() const { return state_.playing; }
    const QString& appVersion() const { return state_.appVersion; }
    const QString& title() const { return state_.title; }
    const QString& artist() const { return state_.artist; }
    const QString& nextText() const { return state_.nextText; }
    const State& state() const { return state_; }

    // Called after a poll changed any of the six fields.
    std::function<void()> onChange;

    // Polls once now, then every 2 seconds; a second call does nothing.
    void start();
    // Stops polling (the strip is hidden); start() resumes it.
    void stop();
    bool started() const { return timer_ != nullptr; }
    // Sends "prev", "playpause" or "next"; a poll follows its completion.
    void send(const QString& command);
    // The one-line summary shown as the strip's tooltip.
    QString text() const;

    static std::optional<QString> versionKey(const QString& version);
    static bool supported(const QString& version);
    // The state read from one reply's body (blank for anything not accepted).
    static State parse(const QByteArray& body);
    // The player's address for `path`; none when "PlinkarPort" is not a TCP port.
    static std::optional<QUrl> url(const QString& path);
    // "PlinkarPort" when it is a TCP port.
    static std::optional<quint16> port();

private:
    void poll();
    void apply(const State& result);

    State state_;
    QTimer* timer_ = nullptr;
};

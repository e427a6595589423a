#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM (a session that logs out) and SIGINT end the application through its
// normal quit path, so the tabs and settings are stored as when the user quits.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // What a signal does while the quit an earlier one started is still being
    // decided (its question open); unset, it asks to quit once more.
    std::function<void()> onRepeat;

private:
    static void handle(int signal);
    QSocketNotifier* notifier_ = nullptr;
    bool deciding_ = false;
};

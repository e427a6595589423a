#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM (a session that logs out), SIGINT and SIGHUP (the terminal that
// started the program closed) end the application through its normal quit
// path, so the tabs and settings are stored as when the user quits.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // The handler stays in place until the process ends, and what it is told
    // from then on goes nowhere: a signal that comes during the teardown that
    // follows changes nothing.
    ~QuitSignals() override;

    // What a signal does while the quit an earlier one started is still being
    // decided (its question open); unset, it asks to quit once more.
    std::function<void()> onRepeat;
    // True once the quit has begun: a signal then changes nothing.
    std::function<bool()> quitBegun;

private:
    static void handle(int signal);
    QSocketNotifier* notifier_ = nullptr;
    bool deciding_ = false;
};

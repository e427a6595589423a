#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (a session that logs out) and SIGINT end the application through its
// normal quit path, so the tabs and settings are stored as when the user quits.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    static void handle(int signal);
    QSocketNotifier* notifier_ = nullptr;
};

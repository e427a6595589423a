#pragma once

#include "pane/StatusLabel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FilePane;
class TerminalView;

// The terminal session that a pane shows in place of its list: a thin bar with
// the session's title and a "Close session" button above a terminal view. It
// takes the list's place in the pane's layout; while it is open the list and
// the home screen stay hidden, whatever navigation does meanwhile.
class PaneSession : public QObject {
    Q_OBJECT
public:
    // `changed` runs whenever a session opens or closes: the tab's title follows.
    PaneSession(FilePane& pane, std::function<void()> changed);
    ~PaneSession() override;

    // Closes any open session, then starts argv in the pane's folder (the
    // user's home folder for the home screen or an archive, and when the
    // folder cannot be entered) and shows it.
    void show(const QString& title, const std::vector<std::string>& argv);
    // Ends the child, removes the session and shows the list or the home
    // screen again; the focus is left alone. Nothing happens without a session.
    void close();

    // The bar and terminal shown in the list's place; null exactly while no session is open.
    QWidget* box() const { return box_; }
    TerminalView* terminal() const { return terminal_; }
    const std::optional<QString>& title() const { return title_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeClicked();
    QWidget* makeBar(const QString& title);

    FilePane& pane_;
    std::function<void()> changed_;
    QWidget* box_ = nullptr;
    TerminalView* terminal_ = nullptr;
    std::optional<QString> title_;
    QPointer<StatusLabel> label_;
    QPointer<QToolButton> button_;
};

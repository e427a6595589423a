#pragma once

#include "pane/StatusLabel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <string>
#include <vector>

class FilePane;

// The terminal session that a pane shows in place of its list: a thin bar with
// the session's title and a "Close session" button above a terminal view. It
// takes the list's place in the pane's layout; while it is open the list and
// the home screen stay hidden, whatever navigation does meanwhile.
class PaneSession : public QObject {
    Q_OBJECT
public:
    explicit PaneSession(FilePane& pane);
    ~PaneSession() override;

    // Closes any open session, then starts argv in the pane's folder (the
    // user's home folder for the home screen or an archive, and when the
    // folder cannot be entered) and shows it.
    void show(const QString& title, const std::vector<std::string>& argv);
    // Ends the child, removes the session and shows the list or the home
    // screen again; the focus is left alone. Nothing happens without a session.
    void close();

    StatusLabel* titleLabel() const { return label_; }
    QToolButton* closeButton() const { return button_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeClicked();
    QWidget* makeBar(const QString& title);

    FilePane& pane_;
    QPointer<StatusLabel> label_;
    QPointer<QToolButton> button_;
};

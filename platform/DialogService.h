#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QMessageBox;
class QWidget;

namespace Platform {

// One modal question or notice: the buttons in their order (the first is the
// default one), an optional check box.
struct AlertRequest {
    enum class Style { informational, warning };
    Style style = Style::informational;
    QString message;
    QString details;
    QStringList buttons;
    QString checkBox; // empty: no check box
};

struct AlertAnswer {
    int button = -1;      // index into `buttons`; -1 when the alert ended otherwise
    bool checked = false; // the check box was ticked
};

// Modal alerts go through this one service so that tests answer them without a
// modal loop. Main thread only.
class DialogService {
public:
    virtual ~DialogService() = default;
    virtual AlertAnswer ask(const AlertRequest& request);

    // The service in use: the installed one, the holder while alerts are held,
    // or, while the quit question is open, one that makes each question wait
    // behind it (see askBeforeQuit).
    static DialogService& instance();
    // Replaces the service (tests); returns the previous one.
    static std::unique_ptr<DialogService> install(std::unique_ptr<DialogService> service);

    // Once the quit has begun nobody is left to answer an alert, and one that
    // opened would hold the process. From holdAlerts(true) on, every alert is
    // kept instead of shown and answered with no button (-1), and the boxes
    // still open close the same way.
    static void holdAlerts(bool hold);
    static bool holdingAlerts();
    // The alerts kept since, in the order they came; the list is emptied.
    static std::vector<AlertRequest> takeHeld();

    // Asks the question whose answer `quitButton` ends the program. While it
    // is open no other question opens over it, where a key meant for it would
    // answer the other: each one asked meanwhile (a transfer's conflict, any
    // alert of work that reports to the main thread) waits in its own event
    // loop until this one is answered. Answered with `quitButton`, or once the
    // quit has begun, they are held as questions asked after the quit;
    // otherwise they are asked then, the latest first.
    static AlertAnswer askBeforeQuit(const AlertRequest& request, int quitButton);
};

// The widget behind the real service: a message box whose buttons keep the given
// order, the first one default, the last one answering Escape. A text of any
// length fits the screen: the box shows the first lines of the message and the
// details, each line cut when absurdly long, and "… and N more"; the whole text
// is then in a read-only, scrollable area below them (object name
// "alertDetails"), filled a part per turn of the event loop.
QMessageBox* makeAlertBox(const AlertRequest& request, QWidget* parent = nullptr);
// The language of what the box adds on its own (the count of lines left out),
// set by the layer that decides the interface language; French until then.
void setAlertLanguage(bool english);
// The index of the button that closed the box, -1 when none did.
AlertAnswer answerOf(const QMessageBox& box);

// A stand-in that records every request and gives the queued answers in turn
// (button -1 once they run out).
class ScriptedDialogService : public DialogService {
public:
    std::vector<AlertRequest> requests;
    std::deque<AlertAnswer> answers;

    AlertAnswer ask(const AlertRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return {};
        AlertAnswer next = answers.front();
        answers.pop_front();
        return next;
    }
};

} // namespace Platform

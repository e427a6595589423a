#include "platform/DialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <optional>

namespace Platform {

namespace {
std::unique_ptr<DialogService>& slot()
{
    static std::unique_ptr<DialogService> service = std::make_unique<DialogService>();
    return service;
}

// Keeps what it is asked instead of showing it.
class HeldAlerts : public DialogService {
public:
    std::vector<AlertRequest> kept;
    AlertAnswer ask(const AlertRequest& request) override
    {
        kept.push_back(request);
        return {};
    }
};

HeldAlerts& holder()
{
    static HeldAlerts held;
    return held;
}

bool holding = false;

// The quit question while it is open; `answer` once a button or the quit
// closed it, which the questions waiting behind it learn before its own loop
// can return.
struct QuitQuestion {
    const AlertRequest* request = nullptr;
    int quitButton = 0;
    std::optional<AlertAnswer> answer;
    std::vector<QPointer<QEventLoop>> waiting;
};
QuitQuestion* quitQuestion = nullptr;

void quitQuestionAnswered(const AlertAnswer& answer)
{
    if (!quitQuestion || quitQuestion->answer)
        return;
    quitQuestion->answer = answer;
    for (const QPointer<QEventLoop>& loop : quitQuestion->waiting)
        if (loop)
            loop->quit();
}

// Stands in for the service while the quit question is open.
class BehindQuitQuestion : public DialogService {
public:
    AlertAnswer ask(const AlertRequest& request) override
    {
        if (!quitQuestion->answer) {
            QEventLoop loop;
            quitQuestion->waiting.emplace_back(&loop);
            loop.exec();
        }
        // Unanswered, the loop ended because the application does.
        const bool quitting = holding || !quitQuestion || !quitQuestion->answer
                              || quitQuestion->answer->button == quitQuestion->quitButton;
        return quitting ? holder().ask(request) : slot()->ask(request);
    }
};

// The boxes the real service has open, innermost last.
std::vector<QPointer<QMessageBox>>& openBoxes()
{
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}
} // namespace

DialogService& DialogService::instance()
{
    if (holding)
        return holder();
    if (quitQuestion) {
        static BehindQuitQuestion behind;
        return behind;
    }
    return *slot();
}

AlertAnswer DialogService::askBeforeQuit(const AlertRequest& request, int quitButton)
{
    // Asked while another is open (a signal's quit over the Quit command's),
    // it waits behind that one like any question.
    if (holding || quitQuestion)
        return instance().ask(request);
    QuitQuestion open{&request, quitButton, std::nullopt, {}};
    quitQuestion = &open;
    struct Close {
        ~Close() { quitQuestion = nullptr; }
    } close;
    const AlertAnswer answer = slot()->ask(request);
    quitQuestionAnswered(answer);
    return answer;
}

void DialogService::holdAlerts(bool hold)
{
    holding = hold;
    if (!hold)
        return;
    // What waits behind the quit question is held from now on.
    quitQuestionAnswered({});
    // Each box's own loop ends as its turn comes; none is answered.
    const std::vector<QPointer<QMessageBox>> open = openBoxes();
    for (const QPointer<QMessageBox>& box : open)
        if (box)
            box->done(-1);
}

bool DialogService::holdingAlerts() { return holding; }

std::vector<AlertRequest> DialogService::takeHeld()
{
    std::vector<AlertRequest> taken;
    taken.swap(holder().kept);
    return taken;
}

std::unique_ptr<DialogService> DialogService::install(std::unique_ptr<DialogService> service)
{
    std::unique_ptr<DialogService> previous = std::move(slot());
    slot() = service ? std::move(service) : std::make_unique<DialogService>();
    return previous;
}

QMessageBox* makeAlertBox(const AlertRequest& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(request.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText); // names come from the disk, never markup
    box->setText(request.message);
    box->setInformativeText(request.details);
    // The message box makes its labels open links and reads the details as
    // markup when they look like it: every label shows its text as it is.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse
                                       & ~Qt::LinksAccessibleByKeyboard);
    }
    QPushButton* first = nullptr;
    QPushButton* last = nullptr;
    for (const QString& label : request.buttons) {
        // One role for all keeps them in the given order whatever the desktop's layout.
        QPushButton* button = box->addButton(label, QMessageBox::ActionRole);
        if (!first)
            first = button;
        last = button;
    }
    if (first)
        box->setDefaultButton(first);
    if (last)
        box->setEscapeButton(last);
    if (!request.checkBox.isEmpty())
        box->setCheckBox(new QCheckBox(request.checkBox, box));
    return box;
}

AlertAnswer answerOf(const QMessageBox& box)
{
    AlertAnswer answer;
    const QList<QAbstractButton*> buttons = box.buttons();
    QAbstractButton* clicked = box.clickedButton();
    // buttons() lists them in the order they were added.
    for (int i = 0; clicked && i < buttons.size(); ++i)
        if (buttons[i] == clicked)
            answer.button = i;
    answer.checked = box.checkBox() && box.checkBox()->isChecked();
    return answer;
}

AlertAnswer DialogService::ask(const AlertRequest& request)
{
    std::unique_ptr<QMessageBox> box(makeAlertBox(request, QApplication::activeWindow()));
    openBoxes().emplace_back(box.get());
    // Only a button pressed (a click, Return, Escape) answers. The message box
    // takes a box closed any other way (the quit closing every window, the
    // title bar) for its escape button: that is no answer.
    bool pressed = false;
    QObject::connect(box.get(), &QMessageBox::buttonClicked, box.get(), [&pressed] { pressed = true; });
    const auto answered = [&pressed, box = box.get()] {
        AlertAnswer answer = answerOf(*box);
        if (!pressed)
            answer.button = -1;
        return answer;
    };
    // What waits behind the quit question learns its answer as its box closes:
    // the box's own loop returns only once theirs have.
    if (quitQuestion && quitQuestion->request == &request)
        QObject::connect(box.get(), &QDialog::finished, box.get(), [&answered] { quitQuestionAnswered(answered()); });
    box->exec();
    std::erase_if(openBoxes(), [&](const QPointer<QMessageBox>& open) { return !open || open == box.get(); });
    return answered();
}

} // namespace Platform

#include "platform/DialogService.h"

#include "platform/TextExcerpt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <atomic>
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
std::atomic<bool> english{false};

// A line shown in the box is cut past this many characters; one of the details
// area past the second bound, which no name or path reaches, so that a line
// laid out as a whole stays quick.
constexpr qsizetype kShownChars = 160;
constexpr qsizetype kAreaChars = 8192;
// The box shows at most this many lines of the message and of the details.
constexpr qsizetype kMessageLines = 4;
constexpr qsizetype kDetailLines = 20;
// The details area takes in about this many characters per turn of the event
// loop: a part costs a few milliseconds however long the whole is.
constexpr qsizetype kFillChars = 64 * 1024;

QRect availableArea(QWidget* parent)
{
    QScreen* screen = parent ? parent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// What the box shows of a text: its first lines as long as they take no more
// than `rows` rows of `width` pixels (a long line wraps), then the count of
// lines left out.
struct Shown {
    QString text;
    bool cut = false;
};

Shown shownPart(const QString& text, qsizetype maxLines, int rows, int width, const QFontMetrics& metrics)
{
    const TextExcerpt::Head head = TextExcerpt::head(text, maxLines, kShownChars);
    const QStringList lines = head.text.split(u'\n');
    qsizetype kept = 0;
    int used = 0;
    for (const QString& line : lines) {
        const int needs = std::max(1, (metrics.horizontalAdvance(line) + width - 1) / std::max(width, 1));
        if (kept > 0 && used + needs > rows)
            break;
        used += needs;
        ++kept;
    }
    qsizetype more = head.more;
    for (qsizetype i = kept; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            ++more;
    Shown shown;
    shown.text = QStringList(lines.mid(0, kept)).join(u'\n');
    shown.cut = head.cut || kept < lines.size();
    if (more > 0)
        shown.text += u'\n' + TextExcerpt::moreLine(more, english.load(std::memory_order_relaxed));
    return shown;
}

// The whole text, copyable: a plain-text area only lays out the lines it
// shows, and takes the text in parts so that no turn of the event loop waits
// for all of it.
QPlainTextEdit* detailsArea(const QString& text, QWidget* parent, int height)
{
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(QStringLiteral("alertDetails"));
    area->setReadOnly(true);
    area->setUndoRedoEnabled(false);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setFixedHeight(height);
    auto* filler = new QTimer(area);
    filler->setInterval(0);
    auto next = std::make_shared<qsizetype>(0);
    QObject::connect(filler, &QTimer::timeout, area, [area, filler, next, text] {
        const QStringView all(text);
        QString part;
        qsizetype start = *next;
        while (start <= all.size() && part.size() < kFillChars) {
            qsizetype end = all.indexOf(u'\n', start);
            if (end < 0)
                end = all.size();
            if (start > 0)
                part += u'\n';
            part += TextExcerpt::cutLine(all.sliced(start, end - start), kAreaChars);
            start = end + 1;
        }
        *next = start;
        QTextCursor cursor(area->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(part);
        if (start > all.size()) {
            filler->stop();
            filler->deleteLater();
        }
    });
    filler->start();
    return area;
}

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

void setAlertLanguage(bool value) { english.store(value, std::memory_order_relaxed); }

QMessageBox* makeAlertBox(const AlertRequest& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(request.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText); // names come from the disk, never markup
    // A screenful at most: the shown lines take some 40 % of the screen's
    // height, the details area a quarter, the rest is for the buttons and frame.
    const QRect screen = availableArea(parent);
    const QFontMetrics metrics = box->fontMetrics();
    const int rowHeight = std::max(1, metrics.lineSpacing());
    const int rows = std::max(4, screen.height() * 2 / 5 / rowHeight);
    // The box is never narrower than this when its lines wrap.
    const int width = std::max(200, std::min(screen.width() / 2, 500));
    const Shown message = shownPart(request.message, kMessageLines, std::max(1, rows / 4), width, metrics);
    const int messageRows = int(message.text.count(u'\n')) + 1;
    const Shown details = shownPart(request.details, kDetailLines, std::max(3, rows - messageRows), width, metrics);
    box->setText(message.text);
    box->setInformativeText(details.text);
    // The box may make its details label narrower than a line and wrap every
    // line: no narrower than the lines counted above, up to the width they
    // were counted at.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        int widest = 0;
        for (const QString& line : details.text.split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The label wraps a line of exactly its width: a little room more.
        informative->setMinimumWidth(std::min(width, widest + 2 * metrics.averageCharWidth()));
    }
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
    if (message.cut || details.cut) {
        // Last: the box rebuilds its grid when a label or the check box is
        // set, which would leave the area out. It goes above the buttons.
        QString whole = request.details;
        if (message.cut)
            whole = request.details.isEmpty() ? request.message : request.message + QStringLiteral("\n\n") + request.details;
        const int height = std::clamp(screen.height() / 4, 4 * rowHeight, 16 * rowHeight);
        QPlainTextEdit* area = detailsArea(whole, box, height);
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        auto* buttonBox = box->findChild<QDialogButtonBox*>();
        if (grid && buttonBox) {
            grid->removeWidget(buttonBox);
            const int row = grid->rowCount();
            grid->addWidget(area, row, 0, 1, grid->columnCount());
            grid->addWidget(buttonBox, row + 1, 0, 1, grid->columnCount());
        }
    }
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

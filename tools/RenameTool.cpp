/*
 * Renames a batch of files from masks, a find and replace and a counter, after showing the new
 * names in a table. RenameTool::show() builds the window and has the items read in the background;
 * itemsRead() then opens the way for previews. A changed control restarts a pause timer, whose end
 * runs startPreview() on a copy of the items, and showPreview() stores the result and fills the
 * table. applyRename() works on the items of the preview last shown, so it waits until idle() says
 * that the table matches the controls. The flags ready_, running_ and applying_ keep these steps
 * from overlapping.
 */
#include "tools/RenameTool.h"

#include "core/DirSizes.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/PendingReports.h"
#include "tools/BatchRename.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"
#include "tools/WholeNumber.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QThreadPool>
#include <sys/stat.h>
#include <unordered_set>

namespace {

// How long typing must pause before the preview is computed again.
constexpr int typingPauseMs = 120;

// For display only; comparisons use the bytes of the name, as unchanged() does.
QString currentName(const RenameItem& item) { return VisibleText::path(Sys::lastComponent(item.path)); }

// Compares bytes, so a change of letter case alone, "a.txt" to "A.txt", counts as a rename.
bool unchanged(const RenameItem& item) { return item.newName == Sys::lastComponent(item.path); }

// Kind, date and directory entry of each path, read off the main thread. A link
// to a folder counts as a folder; a path that cannot be read is dated now.
std::vector<RenameItem> readItems(const std::vector<std::string>& paths)
{
    // One item for each path and in the same order, so the rows that show() filled from the paths
    // keep their places.
    std::vector<RenameItem> items;
    items.reserve(paths.size());
    for (const std::string& path : paths) {
        struct stat target {};
        // stat() follows links, which is what makes a link to a folder a folder. A dangling link
        // fails here and counts as a file.
        const bool isDir = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        const std::optional<Sys::Stat> own = Sys::stat(path);
        RenameItem item(path, isDir, own ? own->mtime : Timestamp::now());
        // When the entry cannot be read, identityKnown stays false, which leaves the device and
        // inode to the preview.
        if (own) {
            item.identityKnown = true;
            item.dev = own->dev;
            item.ino = own->ino;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The renames under way, each stopped through its token when the program quits.
std::vector<CancelTokenPtr>& runningApplies()
{
    // Shared by every rename window. applyRename() adds a token before its job starts and the
    // job's completion erases it.
    static std::vector<CancelTokenPtr> running;
    return running;
}

// What a rename stopped part way did: each item renamed, then each one left
// under its old name, by its path.
Platform::AlertRequest stoppedReport(const std::vector<RenameItem>& items, const std::vector<std::string>& renamed)
{
    // The paths in `renamed` are the old ones, as they are looked up by item.path.
    const std::unordered_set<std::string> moved(renamed.begin(), renamed.end());
    QStringList done, left;
    for (const RenameItem& item : items) {
        // An item that was not going to be renamed belongs in neither list.
        if (item.error || unchanged(item))
            continue;
        if (moved.count(item.path))
            done << VisibleText::path(item.path) + QStringLiteral(" → ") + VisibleText::path(item.newName);
        else
            left << VisibleText::path(item.path);
    }
    Platform::AlertRequest report;
    report.style = Platform::AlertRequest::Style::warning;
    report.message = Lang::text("Rename stopped", "Renommage arrêté");
    // Each heading is followed by its items, one to a line, and a heading without items is left
    // out.
    QStringList lines{Lang::text("Tarvelo was quitting.", "Tarvelo se fermait.")};
    if (!done.isEmpty())
        lines << Lang::text("Renamed (%1):", "Renommés (%1) :").arg(Fmt::count(done.size())) << done;
    if (!left.isEmpty())
        lines << Lang::text("Not renamed (%1):", "Non renommés (%1) :").arg(Fmt::count(left.size())) << left;
    report.details = lines.join(QLatin1Char('\n'));
    report.buttons = {QStringLiteral("OK")};
    return report;
}

QLineEdit* field(const QString& text, const QString& placeholder = {})
{
    auto* f = new QLineEdit(text);
    f->setPlaceholderText(placeholder);
    return f;
}

QWidget* stretchedRow(std::initializer_list<QWidget*> views)
{
    QWidget* row = UI::row(views);
    // The cast is unchecked: it relies on UI::row() laying its views out in a QHBoxLayout. The
    // stretch takes the spare width, so the views stay together at the start of the row.
    static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
    return row;
}

} // namespace

RenameTool::RenameTool()
{
    // With "[N]" and "[E]" each name comes out as it was, photo.jpg as photo.jpg, so a new window
    // proposes no rename until a control changes.
    mask = field(QStringLiteral("[N]"));
    extMask = field(QStringLiteral("[E]"));
    find = field({}, Lang::text("Find", "Rechercher"));
    replace = field({}, Lang::text("Replace with", "Remplacer par"));
    start = field(QStringLiteral("1"));
    step = field(QStringLiteral("1"));
    digits = field(QStringLiteral("2"));
    caseMode = new QComboBox;
    list = new SimpleTable({{Lang::text("Current name", "Nom actuel"), 300},
                            {Lang::text("New name", "Nouveau nom"), 300},
                            {QString(), 140}},
                           this);
    status = new ToolLabel;
    // Without single shot the timer would stay active after firing, and idle() would never be
    // true.
    pause_.setSingleShot(true);
    pause_.setInterval(typingPauseMs);
    connect(&pause_, &QTimer::timeout, this, &RenameTool::startPreview);
}

void RenameTool::show(const std::vector<std::string>& paths, std::function<void()> onDone, QObject* owner)
{
    // With nothing to rename no window is opened and onDone is not called.
    if (paths.empty()) {
        Platform::AlertRequest notice;
        notice.style = Platform::AlertRequest::Style::informational;
        notice.message = Lang::text("Batch rename", "Renommage en masse");
        notice.details = Lang::text("Select the items to rename.", "Sélectionnez les éléments à renommer.");
        notice.buttons = {QStringLiteral("OK")};
        Platform::DialogService::instance().ask(notice);
        return;
    }
    auto tool = std::make_unique<RenameTool>();
    RenameTool* t = tool.get();
    t->onDone_ = std::move(onDone);
    t->owner_ = owner;
    // A null owner can later mean that none was given or that it has been destroyed. The flag
    // tells these apart: applyRename() calls onDone in the first case and skips it in the second.
    t->hasOwner_ = owner != nullptr;

    // Until the items are read the table shows their current names.
    std::vector<QStringList> rows;
    rows.reserve(paths.size());
    for (const std::string& path : paths)
        rows.push_back({VisibleText::path(Sys::lastComponent(path)), QString(), QString()});
    t->list->model().setRows(std::move(rows));

    t->regex = new QCheckBox(Lang::text("Regular expression", "Expression régulière"));
    t->ignoreCase = new QCheckBox(Lang::text("Ignore case", "Ignorer la casse"));
    // Set before the signals are connected below, so this does not count as a change by the user.
    t->ignoreCase->setChecked(true);
    t->wholeName = new QCheckBox(Lang::text("Include the extension", "Inclure l'extension"));
    // The order matters: rule() passes the index on as RenameRule::caseMode, 0 to 3.
    t->caseMode->addItems({Lang::text("Case unchanged", "Casse inchangée"), Lang::text("lowercase", "minuscules"),
                           Lang::text("UPPERCASE", "MAJUSCULES"), Lang::text("Title Case", "Initiales")});
    for (QCheckBox* box : {t->regex, t->ignoreCase, t->wholeName})
        connect(box, &QCheckBox::toggled, t, &RenameTool::update);
    connect(t->caseMode, &QComboBox::currentIndexChanged, t, &RenameTool::update);
    // Every control that rule() reads has to lead to update(). One left out would change the rule
    // while idle() still reported the table as current.
    for (QLineEdit* f : {t->mask, t->extMask, t->find, t->replace, t->start, t->step, t->digits})
        connect(f, &QLineEdit::textChanged, t, &RenameTool::update);
    for (QLineEdit* f : {t->start, t->step, t->digits})
        f->setFixedWidth(44);

    auto* help = new ToolLabel(Lang::text("[N] name  [E] extension  [C] counter  [D] date (yyyy-mm-dd)",
                                          "[N] nom  [E] extension  [C] compteur  [D] date (aaaa-mm-jj)"));
    t->renameButton = UI::button(Lang::text("Rename", "Renommer"), [t] { t->applyRename(); });
    t->renameButton->setDefault(true);
    t->list->view()->setMinimumHeight(200);

    QWidget* content = UI::column({
        UI::row({UI::label(Lang::text("Mask", "Masque")), t->mask, UI::label(QStringLiteral(".")), t->extMask}),
        help,
        UI::row({t->find, t->replace}),
        stretchedRow({t->regex, t->ignoreCase, t->wholeName, t->caseMode}),
        stretchedRow({UI::label(Lang::text("Counter: start", "Compteur : début")), t->start,
                      UI::label(Lang::text("step", "pas")), t->step, UI::label(Lang::text("digits", "chiffres")),
                      t->digits}),
        t->list->view(),
        UI::row({t->status, t->renameButton}),
    });
    // Return renames from anywhere in the window, the fields included.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys. The shortcuts work even while the
        // button is disabled, so applyRename() itself has to refuse or postpone a call that comes
        // too early.
        auto* shortcut = new QShortcut(QKeySequence(key), content);
        connect(shortcut, &QShortcut::activated, t, &RenameTool::applyRename);
    }

    ToolWindow* window = ToolWindow::show(Lang::text("Batch Rename", "Renommage en masse"), QSize(780, 520),
                                          QStringLiteral("TarveloRename"), content);
    t->win = window;
    // The window takes over the object; t stays valid for the handlers above, which hold it bare.
    window->keep(std::move(tool));
    t->setBusy(true);

    // The paths are copied into the job, since the caller's vector may be gone before it runs.
    Background::run(
        t, [paths] { return readItems(paths); }, [t](std::vector<RenameItem> read) { t->itemsRead(std::move(read)); });
}

void RenameTool::itemsRead(std::vector<RenameItem> read)
{
    items = std::move(read);
    // Has to be set before startPreview(), which returns at once without it. If Rename was asked
    // for during the reading, the preview started here leads on to it.
    ready_ = true;
    setBusy(false);
    startPreview();
}

RenameRule RenameTool::rule() const
{
    RenameRule r;
    // An empty mask falls back to "[N]" so that the names are not wiped. An empty extension mask
    // is passed on as it is, and removes the extension.
    r.mask = mask->text().isEmpty() ? QStringLiteral("[N]") : mask->text();
    r.extMask = extMask->text();
    r.find = find->text();
    r.replace = replace->text();
    // The check boxes are made in show(), not in the constructor, hence the test of the pointer
    // before its use.
    r.useRegex = regex && regex->isChecked();
    r.ignoreCase = ignoreCase && ignoreCase->isChecked();
    r.wholeName = wholeName && wholeName->isChecked();
    r.caseMode = caseMode->currentIndex();
    r.start = wholeNumber(start->text()).value_or(1);
    r.step = wholeNumber(step->text()).value_or(1);
    // Text that is no whole number gives the default and other values are brought into 1 to 9:
    // "abc" gives 2, "0" gives 1 and "12" gives 9.
    r.digits = std::clamp<int64_t>(wholeNumber(digits->text()).value_or(2), 1, 9);
    return r;
}

void RenameTool::update()
{
    // Starting an active timer restarts it: changes at 0, 50 and 100 ms give one preview, at 220
    // ms. From the first change on, idle() is false.
    pause_.start();
}

// True when the items are read, no preview is being computed and no change is waiting for one, so
// the table shows what the controls describe.
bool RenameTool::idle() const { return ready_ && !running_ && !pause_.isActive(); }

void RenameTool::startPreview()
{
    // A direct call, from itemsRead() or applyRename(), takes the place of the preview that was
    // waiting.
    pause_.stop();
    // A request dropped here is not missed: itemsRead() starts a preview once the items are there,
    // and a failed rename starts one when it ends.
    if (!ready_ || applying_)
        return;
    if (running_) {
        pause_.start(); // one at a time: the next one starts after this one
        return;
    }
    running_ = true;
    // The preview looks at the targets on disk, so it runs on a copy off the main thread.
    Background::run(
        this,
        [copy = items, r = rule()]() mutable {
            // The preview writes into its copy, hence the mutable lambda. The copy is a capture,
            // not a local variable, so without std::move the return would copy the whole vector.
            BatchRename::preview(copy, r);
            return std::move(copy);
        },
        [this](std::vector<RenameItem> previewed) { showPreview(std::move(previewed)); });
}

void RenameTool::showPreview(std::vector<RenameItem> previewed)
{
    // Cleared before the early return below, or no later preview could start. A result dropped
    // there leaves applyWhenIdle_ set, so a rename that was asked for waits for the next one.
    running_ = false;
    if (pause_.isActive() || applying_)
        return; // the controls changed meanwhile: that preview comes next
    // From here on the names and errors in items are those on screen, and applyRename() uses them
    // as they are.
    items = std::move(previewed);

    std::vector<QStringList> rows;
    rows.reserve(items.size());
    // Keyed by row; a row to be renamed gets no entry.
    QHash<int, QColor> colors;
    int64_t toRename = 0;
    int64_t errors = 0;
    const QColor red = UI::red();
    const QColor grey = UI::secondaryColor();
    const QString same = QStringLiteral("=");
    for (int i = 0; i < int(items.size()); ++i) {
        const RenameItem& item = items[size_t(i)];
        QString note;
        // The error is tested first, so an item that has one counts as an error even if its name
        // is unchanged. Of 5 items with 1 error and 2 unchanged, 2 are left to rename.
        if (item.error) {
            note = errorText(*item.error);
            colors.insert(i, red);
            ++errors;
        } else if (unchanged(item)) {
            note = same;
            colors.insert(i, grey);
        } else {
            ++toRename;
        }
        rows.push_back({currentName(item), VisibleText::path(item.newName), note});
    }
    list->model().setRows(std::move(rows));
    list->model().setColors(std::move(colors));
    status->setFullText(statusText(toRename, errors));
    emit previewShown();
    // The flag is cleared before the call, so one request gives one rename. If a listener of
    // previewShown has just changed a control, applyRename() sets it again and waits for the next
    // preview.
    if (std::exchange(applyWhenIdle_, false))
        applyRename();
}

QString RenameTool::errorText(const std::string& code)
{
    // The codes are those the preview writes into RenameItem::error.
    if (code == "regex")
        return Lang::text("invalid expression", "expression invalide");
    if (code == "name")
        return Lang::text("invalid name", "nom interdit");
    if (code == "duplicate")
        return Lang::text("duplicate name", "nom en double");
    if (code == "exists")
        return Lang::text("already exists", "existe déjà");
    if (code == "counter")
        return Lang::text("counter out of range", "compteur hors limites");
    // A code without a text of its own is shown as it stands, so the row still says that something
    // is wrong.
    return QString::fromStdString(code);
}

QString RenameTool::statusText(int64_t toRename, int64_t errors)
{
    QString text = Fmt::count(toRename) + QLatin1Char(' ')
        + Lang::plural(toRename, "item to rename", "items to rename", "élément à renommer", "éléments à renommer");
    // With no errors this part is left out; 2 and 1 give "2 items to rename — 1 error".
    if (errors > 0)
        text += QStringLiteral(" — ") + Fmt::count(errors) + QLatin1Char(' ')
            + (errors == 1 ? Lang::text("error", "erreur") : Lang::text("errors", "erreurs"));
    return text;
}

void RenameTool::setBusy(bool busy)
{
    // Only the button is blocked. The Return shortcuts still reach applyRename(), which relies on
    // its own checks.
    renameButton->setEnabled(!busy);
}

void RenameTool::applyRename()
{
    if (applying_)
        return;
    if (!idle()) {
        // The table is behind the controls: rename what they describe, once shown.
        applyWhenIdle_ = true;
        // Skips the rest of the typing pause. If a preview is running, showPreview() carries the
        // request on; if the items are still being read, itemsRead() does.
        if (ready_ && !running_)
            startPreview();
        return;
    }
    // One item with an error holds back the whole batch, before anything on disk is touched.
    for (const RenameItem& item : items) {
        if (item.error) {
            Platform::DesktopServices::instance().beep();
            return;
        }
    }
    // Keeps a second rename from starting and a preview from replacing items while the job runs.
    applying_ = true;
    setBusy(true);
    // The window may be gone when the job ends, so the completion works from these copies and
    // touches the tool only through self.
    QPointer<RenameTool> self(this);
    QPointer<QObject> owner = owner_;
    const bool hasOwner = hasOwner_;
    std::function<void()> onDone = onDone_;
    // Carries what the job threw back to the completion as a value. With both members empty the
    // rename succeeded.
    struct Outcome {
        std::optional<BatchRename::Failure> failure;
        std::optional<BatchRename::Stopped> stopped;
    };
    const CancelTokenPtr token = std::make_shared<CancelToken>();
    // Listed before the job starts, so that stopEvery() can reach it from its first moment.
    runningApplies().push_back(token);
    PendingReports::begin();
    // The application owns the outcome: it arrives even when the window has closed.
    Background::run(
        qApp,
        [copy = items, token] {
            Outcome outcome;
            try {
                BatchRename::apply(copy, token.get());
            } catch (const BatchRename::Failure& e) {
                outcome.failure = e;
            } catch (const BatchRename::Stopped& e) {
                outcome.stopped = e;
            } catch (const std::exception& e) {
                // The leading :: is needed: inside this class a plain errorText is the member that
                // translates preview codes.
                outcome.failure = BatchRename::Failure(::errorText(e), 0, {});
            }
            return outcome;
        },
        [copy = items, self, owner, hasOwner, onDone, token](const Outcome& outcome) {
            // Done before any dialog, so running() no longer counts a rename that has ended while
            // its report is on screen.
            std::erase(runningApplies(), token);
            // Lives until this handler returns, whichever way it does, and so spans the dialogs
            // below.
            const PendingReports::Ending ending;
            const std::optional<BatchRename::Failure>& failure = outcome.failure;
            if (outcome.stopped) {
                // Covers every item of the batch and not only those that moved.
                for (const RenameItem& item : copy)
                    DirSizes::invalidate(item.path);
                // Skipped when an owner was given and has since been destroyed, as onDone may
                // depend on it.
                if (onDone && (!hasOwner || owner))
                    onDone();
                if (self) {
                    self->applying_ = false;
                    self->setBusy(false);
                }
                Platform::DialogService::instance().ask(stoppedReport(copy, outcome.stopped->renamed));
                // Tested again, because the window may have closed during onDone() or the dialog.
                if (self)
                    emit self->renameFinished(false);
                return;
            }
            // Whatever moved, the folder sizes and the pane must learn of it.
            if (!failure || !failure->notRestored.empty()) {
                // Reached on success, or after a failure that left items under new names. When all
                // were put back nothing has moved, and the known sizes are kept.
                for (const RenameItem& item : copy)
                    DirSizes::invalidate(item.path);
                if (onDone && (!hasOwner || owner))
                    onDone();
            }
            if (!failure) {
                if (self) {
                    emit self->renameFinished(true);
                    // A listener of renameFinished may have closed the window already. applying_
                    // stays set after a success, so another Return cannot start the same rename
                    // again while the window closes.
                    if (self && self->win)
                        self->win->close();
                }
                return;
            }
            if (self) {
                // Reset before the alert and before startPreview() below, which would return at
                // once with applying_ still set.
                self->applying_ = false;
                self->setBusy(false);
            }
            // Shown even when the window was closed meanwhile: a failure is never
            // dropped, and only when every item is back may it say nothing changed.
            Platform::AlertRequest alert;
            alert.style = Platform::AlertRequest::Style::warning;
            alert.message = Lang::text("Rename cancelled", "Renommage annulé");
            // notRestored decides the wording: empty means that every item is back under its old
            // name.
            alert.details = (failure->notRestored.empty()
                                 ? Lang::text("Nothing was renamed: ", "Rien n'a été renommé : ")
                                 : Lang::text("Renaming stopped and not every item could be put back: ",
                                              "Le renommage s'est arrêté et tous les éléments n'ont pas pu être "
                                              "remis en place : "))
                + failure->message;
            alert.buttons = {QStringLiteral("OK")};
            Platform::DialogService::instance().ask(alert);
            if (self) {
                emit self->renameFinished(false);
                // The disk may differ from what the last preview saw, so names and errors are
                // worked out again.
                self->startPreview();
            }
        });
}

int RenameTool::running()
{
    // Counts the renames of all windows, including those whose window has closed.
    return int(runningApplies().size());
}

void RenameTool::stopEvery()
{
    // Tokens stay listed until their own completion erases them, so running() goes on counting
    // these renames until each has ended.
    for (const CancelTokenPtr& token : runningApplies())
        token->cancel();
}

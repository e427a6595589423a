/*
 * Runs the search window: show() builds the widgets and hands the tool to its window, and run()
 * turns the two fields into a query and starts a background walk. A run has a cancel token of its
 * own, which posted steps compare or test before they change anything, so late steps of an earlier
 * run are dropped. It ends in refused(), or goes through begin() and then flush() for its batches.
 * The results vector and the table's rows are changed together, so that row i shows the item at
 * results[i].
 */
#include "tools/SearchTool.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "platform/DesktopServices.h"
#include "platform/Background.h"
#include "tools/SearchQuery.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolPaths.h"
#include "tools/ToolWindow.h"
#include "tools/SearchWalk.h"
#include "tools/UI.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <numeric>

namespace {

// Batches of results reach the table at most this often.
constexpr auto flushInterval = std::chrono::milliseconds(300);

QString plural(int64_t n, const char* enOne, const char* enMany, const char* frOne, const char* frMany)
{
    return Fmt::count(n) + QLatin1Char(' ') + Lang::plural(n, enOne, enMany, frOne, frMany);
}

} // namespace

// The token exists from the start, so run() and the window's close handler can cancel it without a
// null test, even before a first search.
SearchTool::SearchTool() : token(std::make_shared<CancelToken>())
{
    // The fields, the status label and the table's view start without a parent; show() places them
    // in the column it gives the window.
    query = new QLineEdit;
    query->setClearButtonEnabled(true);
    root = new QLineEdit;
    list = new SimpleTable({{Lang::text("Name", "Nom"), 260},
                            {Lang::text("Folder", "Dossier"), 360},
                            {Lang::text("Size", "Taille"), 90},
                            {Lang::text("Modified", "Modifié"), 130}},
                           this);
    status = new ToolLabel;
    // The query runs once the user pauses typing, and at once on Return.
    typingPause_.setSingleShot(true);
    typingPause_.setInterval(400);
    connect(&typingPause_, &QTimer::timeout, this, &SearchTool::run);
}

// With true, 1 and 20 the English line reads "Searching… 1 result — 20 items scanned"; with false
// the first word is left out.
QString SearchTool::statusText(bool searching, int64_t found, int64_t scanned)
{
    QString text = searching ? Lang::text("Searching… ", "Recherche… ") : QString();
    text += plural(found, "result", "results", "résultat", "résultats");
    text += QStringLiteral(" — ");
    text += plural(scanned, "item scanned", "items scanned", "élément parcouru", "éléments parcourus");
    return text;
}

void SearchTool::show(const std::string& rootPath, Navigate navigate, std::function<bool()> hiddenShown)
{
    auto tool = std::make_unique<SearchTool>();
    SearchTool* t = tool.get();
    t->navigate = std::move(navigate);
    t->hiddenShown = std::move(hiddenShown);
    // The path's own bytes are kept beside the text made for display, and run() gives both to
    // expandTilde.
    t->shownRoot_ = rootPath;
    t->root->setText(pathText(rootPath));
    t->query->setPlaceholderText(
        Lang::text("Name, *.png, ext:pdf;docx, type:image, size:>10mb, dm:7d, file:, folder:, content:\"text\"",
                   "Nom, *.png, ext:pdf;docx, type:image, size:>10mb, dm:7d, file:, folder:, content:\"texte\""));
    connect(t->query, &QLineEdit::textEdited, t, [t] {
        // Forgetting the query that was run makes Return search again even when an edit is undone:
        // after "a", "ab" and "a" again the text is the old one, but ranQuery_ is empty and equals
        // no text.
        t->ranQuery_.reset();
        t->typingPause_.start();
    });
    // Return runs a new query; on the query already run, it enters its results.
    connect(t->query, &QLineEdit::returnPressed, t, [t] {
        if (!t->results.empty() && t->ranQuery_ == t->query->text() && t->root->text() == t->ranRoot_)
            t->enterResults();
        else
            t->run();
    });
    t->query->installEventFilter(t);
    connect(t->root, &QLineEdit::returnPressed, t, &SearchTool::run);

    // The callbacks below are held outside the tool, so they reach it through a QPointer, which
    // turns null once the tool is destroyed.
    QPointer<SearchTool> self(t);
    t->list->onDouble = [self](int row) {
        if (self && row >= 0 && size_t(row) < self->results.size() && self->navigate)
            self->navigate(self->results[size_t(row)]);
    };
    t->searchButton = UI::button(Lang::text("Search", "Chercher"), [self] {
        if (self)
            self->run();
    });
    t->list->view()->setMinimumHeight(220);
    QWidget* content = UI::column({t->query, UI::row({UI::label(Lang::text("In", "Dans")), t->root, t->searchButton}),
                                   t->list->view(), t->status});
    ToolWindow* window = ToolWindow::show(Lang::text("Search", "Recherche"), QSize(900, 520),
                                          QStringLiteral("TarveloSearch"), content);
    window->onClose = [self] {
        if (self) {
            // A pause still pending would start a new search after the close. Cancelling the token
            // stops the walk under way and makes flush() drop batches already posted.
            self->typingPause_.stop();
            self->token->cancel();
        }
    };
    // Ownership is handed over here, so what follows uses `t` and no longer `tool`.
    window->keep(std::move(tool));
    t->query->setFocus();
}

bool SearchTool::eventFilter(QObject* watched, QEvent* event)
{
    // Down in the query field goes to the results, as in a list under a search box.
    if (watched == query && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Without results, or with a modifier held, the key goes on to the field.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && !results.empty()) {
            enterResults();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SearchTool::enterResults()
{
    QTableView* view = list->view();
    view->setFocus(Qt::OtherFocusReason);
    // A selection already made is kept. Otherwise row 0 becomes current as well as selected,
    // because Return in the table opens the current row.
    if (!view->selectionModel()->hasSelection()) {
        const QModelIndex first = list->model().index(0, 0);
        view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(first);
    }
}

void SearchTool::run()
{
    // Return or the button may come during a typing pause; the timer would then start the same
    // search a second time.
    typingPause_.stop();
    ranQuery_ = query->text();
    ranRoot_ = root->text();
    // The old token must be cancelled before it is replaced: afterwards this object has no way
    // left to reach the earlier walk. The copy in runToken ties the steps posted below to this
    // run.
    token->cancel();
    token = std::make_shared<CancelToken>();
    const CancelTokenPtr runToken = token;

    const SearchQuery parsed(query->text());
    // The earlier search is already cancelled at this point, but its rows stay in the table.
    if (parsed.isEmpty()) {
        refused(runToken);
        return;
    }
    const std::string folder = ToolPaths::expandTilde(root->text(), shownRoot_);
    // The callback is asked here, on the caller's thread, and the walk gets only the plain answer.
    const bool hidden = hiddenShown ? hiddenShown() : true;

    // The folder is looked at on the walk's own thread, never here.
    QPointer<SearchTool> self(this);
    Background::start([self, folder, parsed, hidden, runToken] {
        if (!ToolPaths::isFolder(folder)) {
            Background::post(self, [self, runToken] { self->refused(runToken); });
            return;
        }
        // Posted ahead of the walk, so that the old rows are cleared before the first batch is
        // added.
        Background::post(self, [self, runToken] { self->begin(runToken); });
        walk(self, folder, parsed, hidden, runToken);
    });
}

// Acts only for the latest run: if another run has replaced the token since this was posted,
// neither the beep nor the status belongs to it.
void SearchTool::refused(const CancelTokenPtr& runToken)
{
    if (runToken != token)
        return;
    Platform::DesktopServices::instance().beep();
    // A search stopped by this refusal would otherwise go on saying "Searching…".
    if (searching_) {
        // The stopped walk delivers no final batch to clear this flag, so the line is rewritten
        // here with the counts of the last batch that arrived.
        searching_ = false;
        status->setFullText(statusText(false, int64_t(results.size()), lastScanned_));
    }
}

// Clears the list only once the folder has been accepted, so a refused search leaves the earlier
// results in view and usable.
void SearchTool::begin(const CancelTokenPtr& runToken)
{
    if (runToken->isCancelled())
        return;
    results.clear();
    list->model().setRows({});
    searching_ = true;
    lastScanned_ = 0;
    status->setFullText(Lang::text("Searching…", "Recherche…"));
}

// Runs off the window's thread and is static for that reason: it touches the tool only by posting
// to it. The cell texts are made here too, which leaves the window's thread just the insertion.
void SearchTool::walk(QPointer<SearchTool> self, const std::string& folder, const SearchQuery& query, bool hidden,
                      const CancelTokenPtr& runToken)
{
    SearchWalk::run(folder, query, hidden, runToken, flushInterval,
                    [self, runToken](std::vector<SearchWalk::Found> batch, int64_t scanned, bool final) {
                        std::vector<std::string> paths;
                        std::vector<QStringList> rows;
                        paths.reserve(batch.size());
                        rows.reserve(batch.size());
                        for (SearchWalk::Found& found : batch) {
                            rows.push_back({VisibleText::path(Sys::lastComponent(found.path)), VisibleText::path(Sys::parent(found.path)),
                                            found.isDir ? QString() : Fmt::size(found.size), Fmt::date(found.date)});
                            // Moved only after the row's texts are made, since they are read from
                            // the same string.
                            paths.push_back(std::move(found.path));
                        }
                        // The lambda is mutable so that the captured vectors can be moved out; in
                        // a const one, std::move would copy them.
                        Background::post(self, [self, runToken, paths = std::move(paths), rows = std::move(rows),
                                                final, scanned]() mutable {
                            self->flush(runToken, std::move(paths), std::move(rows), final, scanned);
                        });
                    });
}

void SearchTool::mergeSorted(std::vector<std::string> paths, std::vector<QStringList> rows)
{
    // Results stay sorted by path, byte for byte: the walk meets items in the
    // order the disk gives, which differs from one run to the next.
    std::vector<size_t> order(paths.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indexes instead of the paths keeps paths and rows paired through one order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return paths[a] < paths[b]; });
    // Where each new result goes among the rows already shown (never decreasing).
    std::vector<size_t> at(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        at[i] = size_t(std::upper_bound(results.begin(), results.end(), paths[order[i]]) - results.begin());
    // Runs that go to one place are inserted together, the last run first, so
    // the places of the runs before it still hold.
    size_t end = order.size();
    // With results b, f and a batch d, a, c, the order is a, c, d and the places are 0, 1, 1.
    // First c and d go in at 1, giving b, c, d, f; then a goes in at 0.
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && at[begin - 1] == at[end - 1])
            --begin;
        std::vector<std::string> runPaths;
        std::vector<QStringList> runRows;
        for (size_t i = begin; i < end; ++i) {
            runPaths.push_back(std::move(paths[order[i]]));
            runRows.push_back(std::move(rows[order[i]]));
        }
        const size_t place = at[end - 1];
        results.insert(results.begin() + std::ptrdiff_t(place), std::make_move_iterator(runPaths.begin()),
                       std::make_move_iterator(runPaths.end()));
        // The same place in the model as in results, or a double-click would open another item
        // than the one shown.
        list->model().insertRows(int(place), std::move(runRows));
        end = begin;
    }
}

void SearchTool::flush(const CancelTokenPtr& runToken, std::vector<std::string> paths, std::vector<QStringList> rows,
                       bool final, int64_t scanned)
{
    // A batch may have been posted before its run was cancelled; adding it would mix old results
    // into the new list.
    if (runToken->isCancelled())
        return;
    mergeSorted(std::move(paths), std::move(rows));
    // The final call may bring no rows and still matters: it ends the "Searching…" state.
    searching_ = !final;
    lastScanned_ = scanned;
    status->setFullText(statusText(!final, int64_t(results.size()), scanned));
}

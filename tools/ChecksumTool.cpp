/*
 * Hashes files one after another on a background thread and shows, compares and copies their sums
 * in a window. show() drops the folders off the main thread, open() builds the window, and run()
 * fills the table with placeholder rows before it starts the worker. The worker posts each result
 * to finished(), which rewrites the row with that file's index, adds a record to sums when hashing
 * succeeded, and calls compare(). The worker touches neither the table nor sums itself: it works
 * on its own copies of the file list and the token.
 */
#include "tools/ChecksumTool.h"

#include "core/Lang.h"
#include "core/VisibleText.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "platform/DialogService.h"
#include "tools/Checksum.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QStringDecoder>
#include <QPointer>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace {

QString nameOf(const std::string& path) { return VisibleText::path(Sys::lastComponent(path)); }

// A folder, or a link that leads to one, is not hashed; anything else is kept,
// also a path that does not exist (it ends as unreadable).
bool isFolder(const std::string& path)
{
    // stat() follows links, which is what makes a link to a folder count as one; a failed call
    // gives false and so keeps the path.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Progress texts reach the main thread at most this often per file.
constexpr auto progressInterval = std::chrono::milliseconds(200);

} // namespace

ChecksumTool::ChecksumTool() : token(std::make_shared<CancelToken>())
{
    list = new SimpleTable({{Lang::text("File", "Fichier"), 220}, {QStringLiteral("MD5"), 260},
                            {QStringLiteral("SHA-256"), 480}},
                           this);
    expected = new QLineEdit;
    expected->setPlaceholderText(Lang::text("Paste an expected sum (MD5 or SHA-256) to compare",
                                            "Coller une somme attendue (MD5 ou SHA-256) pour la comparer"));
    status = new ToolLabel;
}

void ChecksumTool::show(const std::vector<std::string>& paths)
{
    // Telling files from folders means a stat per path: never on the main thread.
    Background::run(
        qApp,
        [paths] {
            // The order of the selection is kept: a file's place in this list becomes its row in
            // the table.
            std::vector<std::string> files;
            for (const std::string& path : paths)
                if (!isFolder(path))
                    files.push_back(path);
            return files;
        },
        [](std::vector<std::string> files) { open(std::move(files)); });
}

int ChecksumTool::fitSums(int width)
{
    // Each sum column holds a whole sum in the table's font, and the window
    // opens wide enough for every column: a cut sum cannot be compared by eye.
    QTableView* view = list->view();
    const QFontMetrics metrics(view->font());
    // With a focus margin of 3 the padding is 2 * 3 + 16 = 22. Digits 8 pixels wide then give 32 *
    // 8 + 22 = 278 for MD5 and 64 * 8 + 22 = 534 for SHA-256; digits 7 wide give 246 and 470, so
    // the minimums of 260 and 480 apply.
    const int padding = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16;
    const int md5 = std::max(260, metrics.horizontalAdvance(QString(32, QLatin1Char('0'))) + padding);
    const int sha = std::max(480, metrics.horizontalAdvance(QString(64, QLatin1Char('0'))) + padding);
    view->setColumnWidth(1, md5);
    view->setColumnWidth(2, sha);
    // The scroll bar's width is reserved even when none shows, so a long list does not cover the
    // end of the last column. Columns of 220, 278 and 534, a frame of 1 and a scroll bar of 16
    // make 1050, and the window opens 1074 wide instead of 900.
    const int table = view->columnWidth(0) + md5 + sha + 2 * view->frameWidth()
                      + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    // The window's content has margins of 12 on both sides.
    return std::max(width, table + 2 * 12);
}

void ChecksumTool::open(std::vector<std::string> files)
{
    // Also reached when paths were selected but all of them were folders.
    if (files.empty()) {
        Platform::AlertRequest notice;
        notice.style = Platform::AlertRequest::Style::informational;
        notice.message = Lang::text("Checksums", "Sommes de contrôle");
        notice.details = Lang::text("Select one or more files.", "Sélectionnez un ou plusieurs fichiers.");
        notice.buttons = {QStringLiteral("OK")};
        Platform::DialogService::instance().ask(notice);
        return;
    }
    auto tool = std::make_unique<ChecksumTool>();
    ChecksumTool* t = tool.get();
    t->copyButton = UI::button(Lang::text("Copy", "Copier"), [t] { t->copyAll(); });
    t->list->view()->setMinimumHeight(160);
    QWidget* content = UI::column({t->list->view(), t->expected, UI::row({t->status, t->copyButton})});
    QObject::connect(t->expected, &QLineEdit::textChanged, t, [t] { t->compare(); });

    ToolWindow* window = ToolWindow::show(Lang::text("MD5 / SHA-256 Checksums", "Sommes de contrôle MD5 / SHA-256"),
                                          QSize(t->fitSums(900), 340), QStringLiteral("TarveloChecksum"), content);
    // The closure holds the token and not the tool, so closing can stop the worker without relying
    // on the tool's lifetime. run() uses this same token for the whole list.
    window->onClose = [token = t->token] { token->cancel(); };
    // The window takes ownership here. Moving the unique_ptr does not move the object, so t and
    // the closures that captured it still point to the tool.
    window->keep(std::move(tool));
    t->run(std::move(files));
}

void ChecksumTool::run(std::vector<std::string> files)
{
    // The rows must exist before the worker starts, because finished() addresses them by index.
    std::vector<QStringList> rows;
    rows.reserve(files.size());
    const QString waiting = QStringLiteral("…");
    for (const std::string& path : files)
        rows.push_back({nameOf(path), waiting, waiting});
    list->model().setRows(std::move(rows));

    // The tool may be destroyed while a file is still being read, so the worker carries a QPointer
    // and uses it just for posting.
    QPointer<ChecksumTool> self(this);
    Background::start([files = std::move(files), token = token, self] {
        const int count = int(files.size());
        for (int i = 0; i < count; ++i) {
            const std::string& path = files[size_t(i)];
            const QString name = nameOf(path);
            // The size of what was opened, so the percentage never passes 100.
            int64_t size = 0;
            // The clock starts with the file, so one hashed within the interval shows no
            // percentage at all.
            auto last = std::chrono::steady_clock::now();
            // Called on the worker thread from inside compute(), which returns before size and
            // last go out of scope; capturing them by reference is therefore sound.
            auto progress = [&](int64_t done) {
                const auto now = std::chrono::steady_clock::now();
                // A file that was empty when opened but has grown since reports progress with size
                // 0; this test keeps it from the division below.
                if (now - last <= progressInterval || size <= 0)
                    return;
                last = now;
                // For example 3 MiB read of 8 MiB gives 300 / 8 = 37. The cap matters when the
                // file grows during the read and done passes the size taken at opening.
                const int64_t percent = std::min<int64_t>(100, done * 100 / size);
                Background::post(self, [self, text = name + QStringLiteral(" : ") + QString::number(percent)
                                                        + QStringLiteral(" %")] { self->status->setFullText(text); });
            };
            const std::optional<Checksum::Sums> sums =
                Checksum::compute(path, token, progress, [&](int64_t opened) { size = opened; });
            // A cancelled compute() returns nothing, just as an unreadable file does. Leaving here
            // keeps it from being reported as unreadable and ends the whole list.
            if (isCancelled(token))
                return;
            // Sums of a file that changed during the read are still shown, but must not enter the
            // cache the panes read.
            if (sums && sums->stable)
                Checksum::store(path, sums->date, sums->md5, sums->sha);
            Background::post(self, [self, i, count, path, sums] {
                self->finished(i, count, path, sums ? sums->md5 : QString(), sums ? sums->sha : QString(), bool(sums));
            });
        }
    });
}

void ChecksumTool::finished(int index, int count, const std::string& path, const QString& md5, const QString& sha,
                            bool ok)
{
    if (ok) {
        // Unreadable files add no record, so an index into sums is not a row number.
        sums.push_back({path, md5, sha});
        list->model().setRow(index, {nameOf(path), md5, sha});
    } else {
        list->model().setRow(index, {nameOf(path), Lang::text("unreadable", "illisible"), QString()});
    }
    // Files finish in list order, so the last index means that all are done. An empty text clears
    // the percentage of the file just finished.
    status->setFullText(index == count - 1 ? Lang::text("Done.", "Terminé.") : QString());
    // Must follow the status text above: with an expected sum typed in, the verdict replaces it,
    // and the new row is included in the comparison.
    compare();
}

void ChecksumTool::compare()
{
    // Case and separators do not count: "AB:CD 12" becomes "abcd12", the lowercase form in which
    // the rows hold their sums.
    const QString wanted = Checksum::normalize(expected->text());
    QHash<int, QColor> colors;
    QString match;
    const std::vector<QStringList>& rows = list->rows();
    for (int i = 0; i < int(rows.size()); ++i) {
        const QStringList& row = rows[size_t(i)];
        if (row.size() != 3 || wanted.isEmpty())
            continue;
        QString kind;
        // Waiting and unreadable rows cannot match: their texts contain characters that
        // normalize() removes from the expected sum, and the empty cell would need an empty one,
        // skipped above.
        if (wanted == row[1])
            kind = QStringLiteral("MD5");
        else if (wanted == row[2])
            kind = QStringLiteral("SHA-256");
        if (kind.isEmpty())
            continue;
        colors.insert(i, UI::green());
        match = kind + QStringLiteral(" : ") + row[0]; // the lowest matching row wins
    }
    // Replaces the whole set of colours, so rows that matched an earlier text lose theirs.
    list->model().setColors(std::move(colors));

    if (wanted.isEmpty()) {
        status->setColor({});
    } else if (!match.isEmpty()) {
        status->setFullText(Lang::text("Match (", "Identique (") + match + QStringLiteral(")"));
        status->setColor(UI::green());
    } else {
        status->setFullText(Lang::text("No file matches.", "Aucun fichier ne correspond."));
        status->setColor(UI::red());
    }
}

QByteArray ChecksumTool::line(const Record& record)
{
    const std::string name = Sys::lastComponent(record.path);
    QByteArray escaped;
    escaped.reserve(qsizetype(name.size()));
    bool needsEscape = false;
    // Works on the name's raw bytes, so a name that is not valid UTF-8 passes through unchanged. A
    // line feed between a and b becomes a, backslash, n, b, which keeps the record on one line.
    for (const char c : name) {
        if (c == '\n' || c == '\r' || c == '\\') {
            needsEscape = true;
            escaped.append('\\').append(c == '\n' ? 'n' : c == '\r' ? 'r' : '\\');
        } else {
            escaped.append(c);
        }
    }
    QByteArray text;
    if (needsEscape)
        text.append('\\');
    text.append(record.md5.toLatin1()).append("  ").append(record.sha.toLatin1()).append("  ").append(escaped);
    return text;
}

void ChecksumTool::copyAll()
{
    QByteArray text;
    for (const Record& record : sums) {
        if (!text.isEmpty())
            text.append('\n');
        text.append(line(record));
    }
    // The bytes of the names as they are, also those that are not UTF-8: two
    // such names must stay apart once pasted.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), text);
    // Stateless makes a sequence cut off at the end of the text count as an error instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    if (!decoder.hasError())
        mime->setText(decoded);
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(mime);
}

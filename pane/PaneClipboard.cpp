/*
 * Carries file lists, text and images between a pane and the desktop clipboard. copySelection
 * publishes paths through writeFiles and filesData; paste reads them back with readFiles and
 * queues a copy or move job, or gives text or an image to pasteFile, which creates a file on a
 * worker. For a cut made here the move is decided by a token kept in the pane's options, for a
 * foreign one by the shared consumedForeignCut, and each is used up by the paste that moves.
 */
#include "pane/PaneClipboard.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "pane/FilePane.h"
#include "pane/PaneHost.h"
#include "pane/PaneOptions.h"
#include "pane/PaneSelection.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/FileUrls.h"
#include "platform/UniqueFd.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Incremented before use, so the first cut gets token 1.
qint64 nextToken = 0;
// The marker of the last foreign cut pasted as a move: pasting it again copies.
QByteArray consumedForeignCut;

// Continues after partial writes and retries interrupted ones. A write that returns 0 counts as a
// failure, so the loop cannot spin without progress.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

PaneClipboard::PaneClipboard(FilePane& pane) : QObject(&pane), pane_(pane) {}

QMimeData* PaneClipboard::filesData(const std::vector<std::string>& paths, std::optional<qint64> cutToken)
{
    auto* data = new QMimeData;
    const QByteArray list = FileUrls::toUriList(paths);
    data->setData(QStringLiteral("text/uri-list"), list);
    // The first line is the action, followed by one URI per line without a trailing newline.
    QByteArray gnome = cutToken ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    for (const std::string& p : paths)
        gnome += '\n' + FileUrls::uri(p);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setData(QStringLiteral("application/x-kde-cutselection"), cutToken ? "1" : "0");
    if (cutToken)
        data->setData(QString::fromLatin1(tokenType), QByteArray::number(*cutToken));
    return data;
}

PaneClipboard::Files PaneClipboard::readFiles(const QMimeData& data)
{
    Files files;
    const QString gnomeType = QStringLiteral("x-special/gnome-copied-files");
    if (data.hasFormat(QStringLiteral("text/uri-list")))
        files.paths = FileUrls::fromUriList(data.data(QStringLiteral("text/uri-list")));
    if (data.hasFormat(gnomeType)) {
        const QByteArray gnome = data.data(gnomeType);
        const qsizetype end = gnome.indexOf('\n');
        const QByteArray action = (end < 0 ? gnome : gnome.left(end)).trimmed();
        if (files.paths.empty() && end >= 0)
            files.paths = FileUrls::fromUriList(gnome.mid(end + 1));
        files.cut = action == "cut";
        files.marker = gnome;
    }
    if (data.hasFormat(QStringLiteral("application/x-kde-cutselection"))
        && data.data(QStringLiteral("application/x-kde-cutselection")).trimmed() == "1") {
        files.cut = true;
        // Without the GNOME data, the URI list itself identifies the cut, so that paste can
        // recognise it the second time.
        if (files.marker.isEmpty())
            files.marker = data.data(QStringLiteral("text/uri-list"));
    }
    if (data.hasFormat(QString::fromLatin1(tokenType))) {
        bool ok = false;
        const qint64 token = data.data(QString::fromLatin1(tokenType)).toLongLong(&ok);
        if (ok)
            files.token = token;
        // filesData also writes the cut markers meant for other programs. Left set, they would
        // look like a foreign cut to anyone testing this flag.
        files.cut = false; // ours is judged by the token alone
    }
    return files;
}

void PaneClipboard::writeFiles(const std::vector<std::string>& paths, bool cut)
{
    std::optional<qint64> token;
    if (cut)
        token = ++nextToken;
    // The clipboard takes ownership of the data. The token stored next matches what was just
    // published; for a copy it is empty, which forgets an earlier cut.
    QApplication::clipboard()->setMimeData(filesData(paths, token));
    pane_.options().setCutToken(token);
}

void PaneClipboard::copySelection(bool cut)
{
    if (pane_.inArchive()) {
        const FileItems selected = pane_.selectedItems();
        if (selected.empty())
            return;
        // Members are copied out first; a cut of them is a copy, the archive never changes.
        pane_.materialize(selected, std::nullopt, [this](const std::vector<std::string>& paths) {
            writeFiles(paths, false);
        });
        return;
    }
    const std::vector<std::string> paths = pane_.selectedPaths();
    if (paths.empty())
        return;
    writeFiles(paths, cut);
}

void PaneClipboard::paste()
{
    if (pane_.path().empty() || pane_.refuseInArchive())
        return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    const Files files = readFiles(*data);
    if (!files.paths.empty()) {
        bool move = false;
        if (files.token) {
            // files.token is set here, so an empty stored token never matches: after a cut with
            // token 1 has been pasted and the stored one cleared, pasting again copies.
            move = pane_.options().cutToken() == files.token;
        } else if (files.cut && files.marker != consumedForeignCut) {
            move = true;
            consumedForeignCut = files.marker;
        }
        if (PaneHost* host = pane_.host())
            if (TransferQueue* queue = host->transferQueue())
                queue->enqueue(move ? JobKind::move : JobKind::copy, files.paths, pane_.path());
        if (move)
            pane_.options().setCutToken(std::nullopt);
        return;
    }
    const QString text = data->hasText() ? data->text() : QString();
    // Text is tried before the image, so a clipboard that offers both becomes a text file.
    if (!text.isEmpty()) {
        pasteFile(pathBytes(Lang::text("New text.txt", "Nouveau texte.txt")), text.toUtf8());
        return;
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "JPEG", 92)) {
            Platform::DesktopServices::instance().beep();
            return;
        }
        pasteFile("Image.jpg", jpeg);
        return;
    }
    Platform::DesktopServices::instance().beep();
}

void PaneClipboard::pasteFile(const std::string& name, QByteArray bytes)
{
    const std::string folder = pane_.path();
    // The worker gets its own copies of the folder, name and bytes, and reports the path it made,
    // or an empty string for failure. The second function then uses the pane, which the worker
    // never touches.
    Background::run(
        this,
        [folder, name, bytes = std::move(bytes)]() -> std::string {
            try {
                // The folder is opened once; the file is made in it with
                // O_CREAT|O_EXCL|O_NOFOLLOW under the first free name (nothing
                // is ever overwritten), and a failed one is removed from that
                // same folder, only while the name still holds the file made.
                const UniqueFd held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!held)
                    return {};
                const Sys::CreatedFile file = Sys::createUniqueFileAt(held.get(), name, false);
                // Takes over the descriptor, so that the early return below closes it as well.
                UniqueFd written(file.fd);
                struct stat made {};
                // Records which file was created, so that removeCreated can tell it from another
                // one that has since taken the name.
                if (::fstat(written.get(), &made) != 0)
                    return {};
                // When the test hook returns true, writeAll is skipped and the path continues as a
                // failed write, through the close and the removal.
                const bool ok = !(failWrite && failWrite(Sys::join(folder, file.path)))
                                && writeAll(written.get(), bytes);
                // The close is asked for: a file system may report a failed write only there.
                const bool closed = written.close() == 0;
                if (ok && closed)
                    return Sys::join(folder, file.path);
                Sys::removeCreated(held.get(), file.path, made);
            } catch (const std::exception&) {
            }
            return {};
        },
        [this, folder](const std::string& made) {
            if (made.empty()) {
                Platform::DesktopServices::instance().beep();
                return;
            }
            // The user may have gone to another folder while the worker ran. The new file stays
            // where it was made, and neither the rename nor the reload is applied to the folder
            // now shown.
            if (pane_.path() != folder)
                return;
            pane_.selection().renameAfterReload(Sys::lastComponent(made));
            pane_.reload();
        });
}

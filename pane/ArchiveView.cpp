#include "pane/ArchiveView.h"

#include "core/ArchiveUnpack.h"
#include "core/Archives.h"
#include "core/CommandTable.h"
#include "core/ExtractRoom.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Result.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "core/VisibleText.h"
#include "pane/FilePane.h"
#include "pane/PaneAlerts.h"
#include "pane/PaneHost.h"
#include "platform/PendingReports.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "transfer/TransferJob.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <unistd.h>
#include <mutex>

namespace {

QString readOnlyText()
{
    return Lang::text("Read-only archive: copy (%1) to extract.", "Archive en lecture seule : copiez (%1) pour extraire.")
        .arg(CommandTable::listKeyText("copyToOther"));
}

QString extractingText() { return Lang::text("Extracting…", "Extraction…"); }

void cantExtract(const QString& message) { PaneAlerts::warn(Lang::text("Can't extract", "Extraction impossible"), message); }

// The line that says where the part of an archive that was extracted stays.
QString leftText(const std::string& archive, const std::string& path)
{
    return VisibleText::path(Sys::lastComponent(archive)) + QStringLiteral(" : ")
           + Lang::text("what was extracted is in ", "ce qui a été extrait se trouve dans ") + VisibleText::path(path);
}

// The tokens of the extractions under way, from every pane (main thread only).
// The quit asks about those that fill a folder of the user's; an extraction of
// members into a private folder loses nothing when it stops.
struct Running {
    CancelTokenPtr token;
    bool asked = false;
};

std::vector<Running>& running()
{
    static std::vector<Running> all;
    return all;
}

// One extraction into a new folder under way. Its worker writes the private
// folder's path as soon as that folder exists, so that the quit, which cannot
// wait for a worker held by a disk that stopped answering, still knows where
// the part is without asking the disk.
struct RunningWhole {
    CancelTokenPtr token = std::make_shared<CancelToken>();
    std::string archive;
    std::string folder;
    std::mutex lock;
    std::string privateFolder; // empty until made; under `lock`
};
using RunningWholePtr = std::shared_ptr<RunningWhole>;

// The extractions into a new folder under way (main thread only).
std::vector<RunningWholePtr>& runningWhole()
{
    static std::vector<RunningWholePtr> running;
    return running;
}

// What an extraction still held by its disk as the quit ends says: where its
// part is when the private folder is known, else where to look for it.
QString heldText(RunningWhole& running)
{
    std::string privateFolder;
    {
        const std::lock_guard held(running.lock);
        privateFolder = running.privateFolder;
    }
    const QString archive = Lang::text("“", "« ") + VisibleText::path(Sys::lastComponent(running.archive))
                            + Lang::text("”", " »");
    const QString stopped = Lang::text(": the disk did not answer as Tarvelo quit. ",
                                       " : le disque ne répondait plus à la fermeture de Tarvelo. ");
    if (!privateFolder.empty())
        return archive + stopped
               + Lang::text("What was extracted, if anything, is in ",
                            "Ce qui a été extrait, s'il y en a, se trouve dans ")
               + VisibleText::path(privateFolder);
    return archive + stopped
           + Lang::text("A folder whose name begins with “%1” in %2 may hold part of it.",
                        "Un dossier dont le nom commence par « %1 » dans %2 peut en contenir une partie.")
                 .arg(QString::fromLatin1(ArchiveUnpack::kPrivatePrefix), VisibleText::path(running.folder));
}

void forget(const CancelTokenPtr& token)
{
    std::erase_if(running(), [&](const Running& r) { return r.token == token; });
}

// An item to extract, as the pane listed it.
struct Wanted {
    std::string path; // archive virtual path
    bool isDir = false;
    int64_t size = -1; // as the archive announces it
};

// What an extraction of members gives: the paths made, or why not; none when it was stopped.
using Extracted = std::optional<Result<std::vector<std::string>>>;

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string withoutExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

struct ArchiveView::MemberExtraction {
    CancelTokenPtr token = std::make_shared<CancelToken>();
    std::string archive; // the archive file
    QString name;        // of the file being written, as shown (main thread)
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> announced{-1}; // what the members take by the archive's word; -1 until known
};

namespace {

// On the worker: the members of the archive shown at `at` extracted into `to`
// or a new private folder, once their announced size fits the free space there.
std::vector<std::string> extractMembers(const std::string& at, const std::vector<Wanted>& wanted,
                                        const std::optional<std::string>& to, const CancelTokenPtr& token,
                                        std::atomic<int64_t>& announced, std::atomic<int64_t>& written,
                                        const Archives::Progress& progress)
{
    const std::optional<Archives::Location> location = Archives::split(at);
    if (!location)
        throw SysError::own("The archive can no longer be read.", "L'archive ne peut plus être lue.");
    const std::string prefix = location->archive + "/";
    std::vector<std::string> members;
    std::vector<std::string> folders;
    int64_t size = 0;
    for (const Wanted& w : wanted) {
        if (w.path.compare(0, prefix.size(), prefix) != 0)
            continue;
        members.push_back(w.path.substr(prefix.size()));
        if (w.isDir)
            folders.push_back(members.back());
        else
            size = ExtractRoom::add(size, w.size);
    }
    if (!folders.empty()) {
        try {
            size = ExtractRoom::add(size, ExtractRoom::below(Archives::listing(location->archive).entries, folders));
        } catch (const SysError&) {
            // Unreadable now: the extraction says why.
        }
    }
    announced.store(size, std::memory_order_relaxed);
    token->throwIfCancelled();
    const std::string destination = to ? *to : Archives::newTempDir();
    const std::optional<int64_t> room = ExtractRoom::freeBytes(destination);
    if (room && size > *room) {
        if (!to)
            ::rmdir(destination.c_str());
        throw SysError(Lang::text("Not enough room in the temporary folder %1: %2 needed, %3 free.",
                                  "Pas assez de place dans le dossier temporaire %1 : %2 nécessaires, %3 libres.")
                           .arg(VisibleText::path(destination.substr(0, destination.rfind('/'))),
                                Fmt::size(size), Fmt::size(*room)),
                       0);
    }
    try {
        return Archives::extract(location->archive, members, destination, token, progress, &written);
    } catch (const CancelledError&) {
        // Each file cut short is gone already; the folder made for it goes too when empty.
        if (!to)
            ::rmdir(destination.c_str());
        throw;
    }
}

} // namespace

ArchiveView::ArchiveView(FilePane& pane) : QObject(&pane), pane_(pane)
{
    ticker_ = new QTimer(this);
    ticker_->setInterval(tickInterval);
    connect(ticker_, &QTimer::timeout, this, &ArchiveView::showMemberProgress);
}

ArchiveView::~ArchiveView()
{
    // The pane goes with what it showed: its extractions of members stop.
    for (const std::shared_ptr<MemberExtraction>& extraction : members_)
        extraction->token->cancel();
}

bool ArchiveView::refuseInArchive()
{
    if (pane_.path() == FilePane::homePath) {
        Platform::DesktopServices::instance().beep();
        return true;
    }
    if (pane_.inArchive()) {
        Platform::DesktopServices::instance().beep();
        pane_.showMessage(readOnlyText());
        return true;
    }
    return false;
}

void ArchiveView::refuseTarget()
{
    Platform::DesktopServices::instance().beep();
    pane_.showMessage(readOnlyText());
}

std::function<void(const std::string&)> ArchiveView::coalesced(std::function<void(const std::string&)> post,
                                                               int intervalMs)
{
    auto last = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [post = std::move(post), last, intervalMs](const std::string& name) {
        const auto now = std::chrono::steady_clock::now();
        if (*last && now - **last < std::chrono::milliseconds(intervalMs))
            return;
        *last = now;
        post(name);
    };
}

std::function<void(const std::string&)> ArchiveView::progressToStatus()
{
    QPointer<FilePane> weak(&pane_);
    return coalesced([weak](const std::string& name) {
        Background::post(weak, [weak, name] {
            weak->showMessage(Lang::text("Extracting: ", "Extraction : ") + pathText(name));
        });
    });
}

void ArchiveView::materialize(const FileItems& items, const std::optional<std::string>& to,
                              std::function<void(const std::vector<std::string>&)> done)
{
    if (!pane_.inArchive()) {
        std::vector<std::string> paths;
        for (const FileItemPtr& item : items)
            paths.push_back(item->path);
        done(paths);
        return;
    }
    std::vector<Wanted> wanted;
    for (const FileItemPtr& item : items)
        wanted.push_back({item->path, item->isDir, item->size});
    auto extraction = std::make_shared<MemberExtraction>();
    extraction->archive = pane_.shownArchive();
    extraction->name = items.size() == 1 ? VisibleText::path(Sys::lastComponent(items.front()->path)) : QString();
    members_.push_back(extraction);
    running().push_back({extraction->token, false});
    showMemberProgress();
    ticker_->start();
    QPointer<FilePane> weak(&pane_);
    QPointer<ArchiveView> self(this);
    // The name of each file as it is written, for the progress line.
    auto progress = coalesced([self, extraction](const std::string& name) {
        Background::post(self, [extraction, name] { extraction->name = VisibleText::path(name); });
    });
    // The application owns the work, so its end is handled also once the pane
    // has gone (which stops it first); the quit lets it say how it ended.
    PendingReports::begin();
    Background::run(
        qApp,
        [at = pane_.path(), wanted, to, extraction, progress]() -> Extracted {
            try {
                return attempt([&] {
                    return extractMembers(at, wanted, to, extraction->token, extraction->announced,
                                          extraction->written, progress);
                });
            } catch (const CancelledError&) {
                return std::nullopt;
            }
        },
        [weak, self, extraction, done = std::move(done)](const Extracted& paths) {
            const PendingReports::Ending ending;
            forget(extraction->token);
            if (self)
                self->memberExtractionEnded(extraction);
            // Stopped, also when it ended just before the stop came: the user
            // no longer wants what it made.
            if (paths && !extraction->token->isCancelled()) {
                if (weak)
                    weak->updateStatus();
                if (*paths)
                    done(**paths);
                else
                    cantExtract(paths->error().message);
            }
            if (self && self->onExtracted)
                self->onExtracted();
        });
}

bool ArchiveView::stopMemberExtractions()
{
    if (members_.empty())
        return false;
    const std::vector<std::shared_ptr<MemberExtraction>> all = members_;
    for (const std::shared_ptr<MemberExtraction>& extraction : all)
        stop(extraction);
    pane_.showMessage(Lang::text("Extraction stopped", "Extraction arrêtée"));
    return true;
}

void ArchiveView::showing(const std::string& archive)
{
    const std::vector<std::shared_ptr<MemberExtraction>> all = members_;
    for (const std::shared_ptr<MemberExtraction>& extraction : all)
        if (extraction->archive != archive)
            stop(extraction);
}

void ArchiveView::stop(const std::shared_ptr<MemberExtraction>& extraction)
{
    extraction->token->cancel();
    memberExtractionEnded(extraction);
}

void ArchiveView::memberExtractionEnded(const std::shared_ptr<MemberExtraction>& extraction)
{
    std::erase(members_, extraction);
    if (members_.empty())
        ticker_->stop();
}

void ArchiveView::showMemberProgress()
{
    if (members_.empty())
        return;
    // The newest: the one the user just asked for.
    const MemberExtraction& newest = *members_.back();
    QString text = newest.name.isEmpty() ? extractingText() : Lang::text("Extracting: ", "Extraction : ") + newest.name;
    const int64_t written = newest.written.load(std::memory_order_relaxed);
    const int64_t announced = newest.announced.load(std::memory_order_relaxed);
    if (written > 0 || announced > 0)
        text += QStringLiteral(" — ")
                + (announced > 0 ? Fmt::size(written) + Lang::text(" of ", " sur ") + Fmt::size(announced)
                                 : Fmt::size(written));
    if (members_.size() > 1)
        text += Lang::text(" (and %1 more)", " (et %1 de plus)").arg(members_.size() - 1);
    pane_.showMessage(text + Lang::text(" — Esc stops", " — Échap arrête"));
}

std::string ArchiveView::folderNameFor(const std::string& archive)
{
    const std::string name = Sys::lastComponent(archive);
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string base = withoutExtension(name);
    if (endsWith(lower, ".tar.gz") || endsWith(lower, ".tar.bz2") || endsWith(lower, ".tar.xz"))
        base = withoutExtension(base);
    return base.empty() ? name : base;
}

int ArchiveView::runningExtractions()
{
    return int(std::count_if(running().begin(), running().end(), [](const Running& r) { return r.asked; }));
}

void ArchiveView::stopEveryExtraction()
{
    for (const Running& r : running())
        r.token->cancel();
}

void ArchiveView::reportUnfinished()
{
    // Only the quit asks, once nobody is left to answer: every alert is kept.
    if (!Platform::DialogService::holdingAlerts())
        return;
    for (const RunningWholePtr& running : runningWhole())
        PaneAlerts::warn(Lang::text("Extraction stopped", "Extraction arrêtée"), heldText(*running));
}

void ArchiveView::extractWhole(const std::string& archive, const std::string& folder)
{
    if (folder.empty() || folder == FilePane::homePath) {
        refuseTarget();
        return;
    }
    pane_.showMessage(extractingText());
    QPointer<FilePane> weak(&pane_);
    QPointer<ArchiveView> self(this);
    struct Outcome {
        ArchiveUnpack::Outcome unpacked;
        bool refused = false;
    };
    const auto whole = std::make_shared<RunningWhole>();
    whole->archive = archive;
    whole->folder = folder;
    runningWhole().push_back(whole);
    running().push_back({whole->token, true});
    PendingReports::begin();
    Background::run(qApp, [archive, folder, whole, progress = progressToStatus()] {
        Outcome outcome;
        try {
            // The target must be a real folder: never a place inside an archive.
            if (Archives::split(folder))
                outcome.refused = true;
            else
                outcome.unpacked = ArchiveUnpack::run(archive, folder, folderNameFor(archive), whole->token,
                                                      progress, [&whole](const std::string& path) {
                                                          const std::lock_guard held(whole->lock);
                                                          whole->privateFolder = path;
                                                      });
        } catch (const std::exception& e) {
            outcome.unpacked.error = errorText(e);
        }
        return outcome;
    }, [weak, self, whole, archive](const Outcome& outcome) {
        forget(whole->token);
        std::erase(runningWhole(), whole);
        const PendingReports::Ending ending;
        const ArchiveUnpack::Outcome& unpacked = outcome.unpacked;
        if (outcome.refused) {
            if (self)
                self->refuseTarget();
        } else if (unpacked.cancelled) {
            if (!unpacked.leftAs.empty())
                PaneAlerts::warn(Lang::text("Extraction stopped", "Extraction arrêtée"),
                                 leftText(archive, unpacked.leftAs));
        } else if (!unpacked.error.isEmpty()) {
            cantExtract(unpacked.leftAs.empty() ? unpacked.error
                                                : unpacked.error + QLatin1Char('\n') + leftText(archive, unpacked.leftAs));
        }
        if (weak) {
            if (!unpacked.named.empty() || !unpacked.leftAs.empty())
                weak->reload();
            weak->updateStatus();
        }
        if (self && self->onExtracted)
            self->onExtracted();
    });
}

void ArchiveView::extractHere()
{
    const FileItems selected = pane_.selectedItems();
    if (selected.empty())
        return;
    extractWhole(selected.front()->path, pane_.path());
}

void ArchiveView::extractOther()
{
    PaneHost* host = pane_.host();
    if (pane_.inArchive()) {
        if (host)
            host->transfer(JobKind::copy, &pane_);
        return;
    }
    const FileItems selected = pane_.selectedItems();
    if (selected.empty() || !host)
        return;
    FilePane* other = host->otherPane();
    if (!other)
        return;
    if (other->path().empty() || other->path() == FilePane::homePath) {
        refuseTarget();
        return;
    }
    // The refusal is said where the user looks for the result: in the other pane.
    if (other->inArchive()) {
        other->refuseAsTarget();
        return;
    }
    extractWhole(selected.front()->path, other->path());
}

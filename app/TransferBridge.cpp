#include "app/TransferBridge.h"

#include "app/QueuePanel.h"
#include "app/QueueTexts.h"
#include "core/Archives.h"
#include "core/DirSizes.h"
#include "core/Lang.h"
#include "core/Sys.h"
#include "pane/ArchiveCopyOut.h"
#include "pane/FilePane.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "transfer/ConflictDialog.h"
#include "transfer/TransferQueue.h"

#include <QPointer>
#include <QTimer>
#include <set>

namespace {

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool insideArchive(const std::string& path)
{
    return Archives::split(path).has_value();
}

} // namespace

TransferBridge::TransferBridge(Window window, QObject* parent) : QObject(parent), window_(std::move(window))
{
    // The queue's worker starts at once; it reports nothing before a job exists.
    queue_ = std::make_unique<TransferQueue>();
    askConflict = [](const TransferJob& job, ConflictInfo& info) { return Dialogs::conflict(job, info); };
    runAsAdmin = [](const std::vector<DeniedEntry>& entries) { return AdminTransfer::run(entries); };
    panel_ = new QueuePanel(*queue_);
    copyOut_ = new ArchiveCopyOut(*queue_, this);

    QPointer<TransferBridge> self(this);
    queue_->resolveConflict = queue_->onMainThread([self](const TransferJobPtr& job, ConflictInfo& info) {
        if (!self)
            return ConflictChoice::cancelJob;
        self->window_.showQueue(true);
        return self->askConflict(*job, info);
    });
    queue_->onJobChanged = [self](const TransferJobPtr& job) {
        // Any thread: hop to the main thread; the bridge stops the worker
        // before it goes, so it is alive whenever the worker posts.
        if (!self)
            return;
        const JobState reported = job->state.load(std::memory_order_relaxed);
        Background::post(self, [self, job, reported] { self->jobChanged(job, reported); });
    };

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &TransferBridge::tick);
    timer_->start();
}

TransferBridge::~TransferBridge()
{
    stop();
    // The worker reports to this bridge: it ends before the bridge does.
    queue_->stop();
    // The window normally owns the panel; one never placed goes before its queue.
    if (panel_ && !panel_->parent())
        delete panel_.data();
}

void TransferBridge::transfer(JobKind kind, FilePane* from, FilePane* to)
{
    if (!from)
        return;
    const std::vector<std::string> paths = from->selectedPaths();
    if (paths.empty() || !to || to->path().empty())
        return;
    // The home screen and the inside of an archive take no files; an archive
    // says so in its own status line, as it does for its own actions.
    if (to->path() == FilePane::homePath) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    if (to->inArchive() || insideArchive(to->path())) {
        to->refuseAsTarget();
        return;
    }
    if (from->inArchive() || insideArchive(from->path())) {
        // Always a copy: the archive itself is never changed.
        copyOut_->start(from, to->path());
        return;
    }
    if (kind == JobKind::move && withoutTrailingSlash(from->path()) == withoutTrailingSlash(to->path()))
        return;
    queue_->enqueue(kind, paths, to->path());
}

void TransferBridge::jobChanged(const TransferJobPtr& job, std::optional<JobState> reported)
{
    const JobState state = job->state.load(std::memory_order_relaxed);
    // A job the bridge hears of for the first time is new even when the
    // worker has already picked it up by the time this runs on the main thread.
    const bool isNew = !job->announced;
    job->announced = true;
    if ((isNew || reported.value_or(state) == JobState::waiting) && !window_.queueShown())
        window_.showQueue(true);
    panel_->refresh();
    const bool finished = isFinishedState(state);
    if (state == JobState::running || finished) {
        DirSizes::invalidate(job->destDir);
        for (const std::string& source : job->sources)
            DirSizes::invalidate(source);
        for (FilePane* pane : window_.panes()) {
            pane->repaintRows();
            pane->updateStatus();
        }
    }
    if (finished && !job->denied.empty() && !job->adminAsked) {
        job->adminAsked = true;
        offerAdminRetry(job);
    }
    if (finished) {
        std::set<std::string> touched{withoutTrailingSlash(job->destDir)};
        for (const std::string& source : job->sources)
            touched.insert(withoutTrailingSlash(Sys::parent(withoutTrailingSlash(source))));
        for (FilePane* pane : window_.panes())
            if (touched.count(withoutTrailingSlash(pane->path())))
                pane->reload();
    }
    if (state == JobState::doneWithErrors || state == JobState::failed)
        window_.showQueue(true);
}

QString TransferBridge::adminQuestion(int n, bool isMove)
{
    const QString count = QString::number(n);
    if (Lang::en())
        return count + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) + QStringLiteral(" couldn't be ")
               + (isMove ? QStringLiteral("moved") : QStringLiteral("copied"))
               + QStringLiteral(" (permission denied).\n\nRetry with administrator privileges? "
                                "The system will ask for your password.");
    return count + (n == 1 ? QStringLiteral(" élément") : QStringLiteral(" éléments")) + QStringLiteral(" n'")
           + (n == 1 ? QStringLiteral("a") : QStringLiteral("ont")) + QStringLiteral(" pas pu être ")
           + (isMove ? QStringLiteral("déplacé") : QStringLiteral("copié")) + (n == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" faute de droits.\n\nRéessayer avec les droits administrateur ? "
                            "Le système demandera votre mot de passe.");
}

void TransferBridge::offerAdminRetry(const TransferJobPtr& job)
{
    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = Lang::text("Access denied", "Accès refusé");
    question.details = adminQuestion(int(job->denied.size()), job->kind == JobKind::move);
    question.buttons = {Lang::text("Retry as Administrator", "Réessayer en administrateur"), Lang::text("Cancel", "Annuler")};
    if (Platform::DialogService::instance().ask(question).button != 0)
        return;
    // The password prompt and the commands run away from the window, which stays responsive.
    Background::run(
        this, [run = runAsAdmin, denied = job->denied] { return run(denied); },
        [this, job](const std::optional<QString>& failure) {
            if (failure) {
                Platform::AlertRequest notice;
                notice.style = Platform::AlertRequest::Style::warning;
                notice.message = Lang::text("Failed", "Échec");
                notice.details = *failure;
                notice.buttons = {QStringLiteral("OK")};
                Platform::DialogService::instance().ask(notice);
            } else {
                job->addError(Lang::text("→ redone with administrator privileges", "→ repris avec les droits administrateur"));
                panel_->refresh();
            }
            if (onAdminDone)
                onAdminDone();
        });
}

void TransferBridge::tick()
{
    if (window_.queueShown())
        panel_->refresh();
    std::vector<QueueTexts::Load> loads;
    for (const TransferJobPtr& job : queue_->jobs())
        loads.push_back({!job->isFinished(), job->totalBytes.load(std::memory_order_relaxed),
                         job->doneBytes.load(std::memory_order_relaxed)});
    const std::optional<int> percent = QueueTexts::overallPercent(loads);
    const QString title = QueueTexts::windowTitle(percent);
    if (window_.title() != title)
        window_.setTitle(title);
    badge_.show(percent);
}

bool TransferBridge::confirmQuit(int others)
{
    std::vector<QueueTexts::Load> loads;
    for (const TransferJobPtr& job : queue_->jobs())
        loads.push_back({!job->isFinished(), 0, 0});
    // An extraction under way is a transfer still running, whether it fills a
    // new folder or a private one whose copy follows; so is a batch rename.
    loads.insert(loads.end(), size_t(others + copyOut_->running()), QueueTexts::Load{true, 0, 0});
    if (!QueueTexts::quitNeedsQuestion(loads))
        return true;
    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = Lang::text("Transfers are running or pending.", "Des transferts sont en cours ou en attente.");
    question.details = Lang::text("Quit anyway (they will be interrupted)?", "Quitter quand même (ils seront interrompus) ?");
    question.buttons = {Lang::text("Quit", "Quitter"), Lang::text("Cancel", "Annuler")};
    return Platform::DialogService::askBeforeQuit(question, 0).button == 0;
}

void TransferBridge::cancelAll()
{
    // A waiting job ends at once, a running one at its next check, a paused
    // one too (cancel wakes the pause).
    for (const TransferJobPtr& job : queue_->jobs())
        if (!job->isFinished())
            queue_->cancel(job);
}

void TransferBridge::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    timer_->stop();
    // Wakes a worker waiting on a pause or on a conflict question.
    queue_->requestStop();
    // An extraction out of an archive stops within a block.
    copyOut_->cancelAll();
}

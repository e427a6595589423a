// The bridge between the panes and the transfer queue: copy and move requests,
// job reports, the administrator retry and the progress shown in the title.
#include "app/MainController.h"

#include "app/MainWindow.h"
#include "app/QueuePanel.h"
#include "app/QueueTexts.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "pane/ArchiveView.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <set>

#include "core/Archives.h"
#include "core/DirSizes.h"

namespace {

// Brings folder paths to one spelling so they can be compared as text: "/a/b//" becomes "/a/b",
// while "/" and an empty path stay as they are.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Goes by the path alone. Callers ask the pane's inArchive() as well, and either answer is enough.
bool insideArchive(const std::string& path)
{
    return Archives::split(path).has_value();
}

} // namespace

// Sorts a request from the pane into one of three ends: dropped, sent through copyOutOfArchive(),
// or put in the queue. The target is checked before the source, so going from one archive to
// another is refused instead of extracted.
void MainController::transfer(JobKind kind, FilePane* from)
{
    if (!from)
        return;
    FilePane* target = otherPane();
    const std::vector<std::string> paths = from->selectedPaths();
    if (paths.empty() || !target || target->currentPath.empty())
        return;
    // The home screen and the inside of an archive take no files; an archive
    // says so in its own status line, as it does for its own actions.
    if (target->currentPath == FilePane::homePath) {
        Platform::DesktopServices::instance().beep();
        return;
    }
    if (target->inArchive() || insideArchive(target->currentPath)) {
        target->archiveView->refuseTarget();
        return;
    }
    if (from->inArchive() || insideArchive(from->currentPath)) {
        // Always a copy: the archive itself is never changed.
        copyOutOfArchive(from, target->currentPath);
        return;
    }
    // Moving into the same folder would change nothing, so it is dropped; "/a" and "/a/" count as
    // the same. A copy into its own folder still goes to the queue.
    if (kind == JobKind::move && withoutTrailingSlash(from->currentPath) == withoutTrailingSlash(target->currentPath))
        return;
    queue_->enqueue(kind, paths, target->currentPath);
}

// Works in two stages: a worker extracts the selected members into a new temporary folder, then
// the results are queued as an ordinary copy to `destination`. Takes no job kind, which is how a
// requested move ends up as a copy.
void MainController::copyOutOfArchive(FilePane* source, const std::string& destination)
{
    const auto location = Archives::split(source->currentPath);
    if (!location) {
        // The archive file went away since the pane listed it.
        source->statusLabel->setFullText(Lang::text("The archive can no longer be read.", "L'archive ne peut plus être lue."));
        Platform::DesktopServices::instance().beep();
        return;
    }
    // Member paths inside the archive, from the items' virtual paths.
    std::vector<std::string> members;
    // The closing slash makes this match whole names: with the archive "/d/a.zip",
    // "/d/a.zip/x/y.txt" gives the member "x/y.txt", while a path under "/d/a.zip2" is passed
    // over.
    const std::string prefix = location->archive + "/";
    for (const std::string& path : source->selectedPaths())
        if (path.rfind(prefix, 0) == 0)
            members.push_back(path.substr(prefix.size()));
    if (members.empty())
        return;
    source->statusLabel->setFullText(Lang::text("Extracting…", "Extraction…"));
    // The one form in which success, partial success, cancellation and failure all reach the
    // handler below. `paths` and `error` can both be filled, when some members came out and others
    // did not.
    struct Outcome {
        std::vector<std::string> paths; // what was extracted
        QString error;                  // why the rest was not
        bool membersLeftOut = false;    // the error names members that were not extracted
        bool cancelled = false;
    };
    const std::string archive = location->archive;
    const CancelTokenPtr token = std::make_shared<CancelToken>();
    // Listed so that stopTransfers() can cancel an extraction still under way; the handler takes
    // it out again.
    extractions_.push_back(token);
    // The tab may be closed while the worker extracts. The copy is queued all the same; only the
    // status messages need the pane.
    QPointer<FilePane> weakSource(source);
    // Progress: the name of each file as it is written, in the source pane.
    auto progress = [weakSource](const std::string& name) {
        Background::post(weakSource, [weakSource, name] {
            weakSource->statusLabel->setFullText(Lang::text("Extracting: ", "Extraction : ") + pathText(name));
        });
    };
    auto extract = [archive, members, token, progress]() -> Outcome {
        // Exceptions are turned into an Outcome here. The specific types stand before
        // std::exception because the first handler that matches wins.
        try {
            // A folder of its own keeps equal names from two extractions apart. It has to outlast
            // this worker, as the queue reads the files from it later.
            const std::string folder = Archives::newTempDir();
            return {Archives::extract(archive, members, folder, token, progress), QString()};
        } catch (const Archives::ExtractError& error) {
            return {error.made, error.message, true};
        } catch (const CancelledError&) {
            return {{}, QString(), false, true};
        } catch (const std::exception& error) {
            return {{}, errorText(error)};
        }
    };
    Background::run(this, extract, [this, weakSource, destination, token](const Outcome& outcome) {
        // Done ahead of the early returns, so the token leaves the list on every outcome.
        std::erase(extractions_, token);
        if (outcome.cancelled)
            return;
        // What was extracted is copied, also when other members were left out.
        if (!outcome.paths.empty())
            queue_->enqueue(JobKind::copy, outcome.paths, destination);
        // No error but no paths either is not a success: it falls through and is reported as
        // "Nothing was extracted."
        if (outcome.error.isEmpty() && !outcome.paths.empty()) {
            if (weakSource)
                weakSource->updateStatus();
            return;
        }
        // Say what was not extracted, in the source pane and, member by member, in an alert.
        const QString error =
            outcome.error.isEmpty() ? Lang::text("Nothing was extracted.", "Rien n'a été extrait.") : outcome.error;
        if (weakSource) {
            const QString first = error.section(QLatin1Char('\n'), 0, 0);
            // The error holds one member per line: "a\nb\nc" gives a count of 3 and the status
            // "Not extracted: a (and 2 more)".
            const int count = int(error.count(QLatin1Char('\n'))) + 1;
            weakSource->statusLabel->setFullText(
                outcome.membersLeftOut
                    ? Lang::text("Not extracted: ", "Non extrait : ") + first
                          + (count > 1 ? Lang::text(" (and %1 more)", " (et %1 autres)").arg(count - 1) : QString())
                    : error);
        }
        Platform::DesktopServices::instance().beep();
        if (outcome.membersLeftOut) {
            Platform::AlertRequest alert;
            alert.style = Platform::AlertRequest::Style::warning;
            alert.message = Lang::text("Can't extract", "Extraction impossible");
            alert.details = error;
            alert.buttons = {QStringLiteral("OK")};
            Platform::DialogService::instance().ask(alert);
        }
    });
}

// `reported` is the state the report carries, `state` the one the job has now, and they can differ
// when the worker has moved on. The queue panel opens on the reported state; the rest follows the
// current one.
void MainController::jobChanged(const TransferJobPtr& job, std::optional<JobState> reported)
{
    const JobState state = job->state.load(std::memory_order_relaxed);
    // A job the controller hears of for the first time is new even when the
    // worker has already picked it up by the time this runs on the main thread.
    const bool isNew = !job->announced;
    job->announced = true;
    if ((isNew || reported.value_or(state) == JobState::waiting) && !queueShown())
        showQueue(true);
    queuePanel_->refresh();
    const bool finished = isFinishedState(state);
    if (state == JobState::running || finished) {
        // Dropped before the repaint and status update below, so that neither picks up the old
        // sizes.
        DirSizes::invalidate(job->destDir);
        for (const std::string& source : job->sources)
            DirSizes::invalidate(source);
        for (PaneTabs* set : tabSets_)
            for (FilePane* pane : set->panes()) {
                pane->table->viewport()->update();
                pane->updateStatus();
            }
    }
    if (finished && !job->denied.empty() && !job->adminAsked) {
        // Set before the question is put, so that another report of this job, even one arriving
        // while the dialog is open, doesn't ask twice.
        job->adminAsked = true;
        offerAdminRetry(job);
    }
    if (finished) {
        // The destination and the parent of each source: copying "/a/x" and "/a/y" to "/b/" gives
        // "/a" and "/b". Only panes showing exactly one of these folders reload, not those in a
        // subfolder.
        std::set<std::string> touched{withoutTrailingSlash(job->destDir)};
        for (const std::string& source : job->sources)
            touched.insert(withoutTrailingSlash(Sys::parent(withoutTrailingSlash(source))));
        for (PaneTabs* set : tabSets_)
            for (FilePane* pane : set->panes())
                if (touched.count(withoutTrailingSlash(pane->currentPath)))
                    pane->reload();
    }
    if (state == JobState::doneWithErrors || state == JobState::failed)
        showQueue(true);
}

QString MainController::adminQuestion(int n, bool isMove)
{
    const QString count = QString::number(n);
    if (Lang::en())
        return count + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) + QStringLiteral(" couldn't be ")
               + (isMove ? QStringLiteral("moved") : QStringLiteral("copied"))
               + QStringLiteral(" (permission denied).\n\nRetry with administrator privileges? "
                                "The system will ask for your password.");
    // In French the verb and the participle agree with the number: "1 élément n'a pas pu être
    // copié", "2 éléments n'ont pas pu être copiés".
    return count + (n == 1 ? QStringLiteral(" élément") : QStringLiteral(" éléments")) + QStringLiteral(" n'")
           + (n == 1 ? QStringLiteral("a") : QStringLiteral("ont")) + QStringLiteral(" pas pu être ")
           + (isMove ? QStringLiteral("déplacé") : QStringLiteral("copié")) + (n == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" faute de droits.\n\nRéessayer avec les droits administrateur ? "
                            "Le système demandera votre mot de passe.");
}

void MainController::offerAdminRetry(const TransferJobPtr& job)
{
    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = Lang::text("Access denied", "Accès refusé");
    question.details = adminQuestion(int(job->denied.size()), job->kind == JobKind::move);
    question.buttons = {Lang::text("Retry as Administrator", "Réessayer en administrateur"), Lang::text("Cancel", "Annuler")};
    // The answer is an index into `buttons`, so "Retry" has to stay first in that list.
    if (Platform::DialogService::instance().ask(question).button != 0)
        return;
    // The password prompt and the commands run away from the window, which stays responsive.
    Background::run(this, [run = runAsAdmin, denied = job->denied] { return run(denied); },
                    [this, job](const std::optional<QString>& failure) {
        // An empty optional means the retry succeeded; otherwise it holds the text to show.
        if (failure) {
            Platform::AlertRequest notice;
            notice.style = Platform::AlertRequest::Style::warning;
            notice.message = Lang::text("Failed", "Échec");
            notice.details = *failure;
            notice.buttons = {QStringLiteral("OK")};
            Platform::DialogService::instance().ask(notice);
        } else {
            // The note joins the job's error list; the job's state is left as it was.
            job->addError(Lang::text("→ redone with administrator privileges", "→ repris avec les droits administrateur"));
            queuePanel_->refresh();
        }
        // Called after a failure too, once its notice has been answered, but not when the question
        // was declined.
        if (onAdminDone)
            onAdminDone();
    });
}

// Reads the byte counts by polling. The title and the badge are fed the same percentage, so they
// agree.
void MainController::tick()
{
    if (queueShown())
        queuePanel_->refresh();
    std::vector<QueueTexts::Load> loads;
    for (const TransferJobPtr& job : queue_->jobs())
        loads.push_back({!job->isFinished(), job->totalBytes.load(std::memory_order_relaxed),
                         job->doneBytes.load(std::memory_order_relaxed)});
    const std::optional<int> percent = QueueTexts::overallPercent(loads);
    const QString title = QueueTexts::windowTitle(percent);
    // The title is set only when its text differs, not on every tick.
    if (window_->windowTitle() != title)
        window_->setWindowTitle(title);
    badge_.show(percent);
}

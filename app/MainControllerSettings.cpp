// What the main window keeps between runs: the sides' tabs, the view switches,
// the panel states and the geometry, and the question before quitting while
// transfers are unfinished.
#include "app/MainController.h"
#include "app/FunctionKeyBar.h"

#include "app/FrameAutosave.h"
#include "app/MainWindow.h"
#include "app/QueuePanel.h"
#include "app/QueueTexts.h"
#include "app/ShellSettings.h"
#include "app/TabRestore.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/NavPane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "platform/Background.h"
#include "platform/DialogService.h"
#include "tools/MediaInfo.h"
#include "transfer/TransferQueue.h"

#include <QDir>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

#include "core/Archives.h"
#include "app/LaunchArgs.h"
#include "core/PathSetting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>

void MainController::restoreTabs(const std::vector<std::string>& arguments, bool checked)
{
    struct Saved {
        std::optional<QStringList> tabs;
        int index = 0;
    };
    std::vector<Saved> saved;
    for (size_t i = 0; i < tabSets_.size(); ++i) {
        const QString side = sideName(int(i));
        saved.push_back({Settings::stringList(side + QStringLiteral("Tabs")),
                         Settings::getInt(side + QStringLiteral("Tab"), 0)});
    }
    // Which saved tabs still exist, and which arguments are folders, is read on
    // a worker: a folder on a slow disk or an unanswering server must not hold
    // the window back.
    struct Plan {
        std::vector<std::vector<std::string>> paths;
        std::vector<int> selected;
    };
    Background::run(
        this,
        [saved, arguments, checked, home = pathBytes(QDir::homePath())] {
            const std::vector<std::string> folders =
                checked ? arguments : LaunchArgs::folders(arguments, std::string());
            auto isArchivePath = [](const std::string& path) { return Archives::split(path).has_value(); };
            Plan out;
            for (size_t i = 0; i < saved.size(); ++i) {
                const std::optional<std::string> argument =
                    i < folders.size() ? std::optional(folders[i]) : std::nullopt;
                TabRestore::SidePlan plan =
                    TabRestore::planSide(saved[i].tabs, saved[i].index, argument, home, isArchivePath);
                out.paths.push_back(std::move(plan.paths));
                out.selected.push_back(plan.selected);
            }
            return out;
        },
        [this](const Plan& plan) { openRestoredTabs(plan.paths, plan.selected); });
}

void MainController::openRestoredTabs(const std::vector<std::vector<std::string>>& paths,
                                      const std::vector<int>& selected)
{
    std::vector<FilePane*> restoredPanes;
    for (size_t i = 0; i < tabSets_.size() && i < paths.size(); ++i) {
        std::vector<FilePane*> opened;
        for (const std::string& path : paths[i])
            opened.push_back(tabSets_[i]->newTab(path));
        tabSets_[i]->select(opened[size_t(selected[i])]);
        restoredPanes.insert(restoredPanes.end(), opened.begin(), opened.end());
    }
    if (FilePane* first = tabSets_.front()->current()) {
        first->activate();
        first->focusList();
    }
    restored_ = true;
    // Visits are counted from here on; the restored tabs enter their folders
    // once their own checks come back, and those entries are no visits.
    auto* waiting = new QTimer(this);
    waiting->setInterval(10);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    std::vector<QPointer<FilePane>> panes(restoredPanes.begin(), restoredPanes.end());
    connect(waiting, &QTimer::timeout, this, [waiting, started, panes, options = paneOptions_] {
        const bool entered = std::all_of(panes.begin(), panes.end(),
                                         [](const QPointer<FilePane>& p) { return !p || !p->currentPath.empty(); });
        if (!entered && started->elapsed() < 3000)
            return;
        options->setTracking(true);
        waiting->deleteLater();
    });
    waiting->start();
}

bool MainController::confirmQuit()
{
    std::vector<QueueTexts::Load> loads;
    for (const TransferJobPtr& job : queue_->jobs())
        loads.push_back({!job->isFinished(), 0, 0});
    if (!QueueTexts::quitNeedsQuestion(loads))
        return true;
    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = Lang::text("Transfers are running or pending.", "Des transferts sont en cours ou en attente.");
    question.details = Lang::text("Quit anyway (they will be interrupted)?", "Quitter quand même (ils seront interrompus) ?");
    question.buttons = {Lang::text("Quit", "Quitter"), Lang::text("Cancel", "Annuler")};
    return Platform::DialogService::instance().ask(question).button == 0;
}

void MainController::saveSettings()
{
    // The queue's own cancel for every job: a waiting job ends at once, a running
    // one at its next check, a paused one too (cancel wakes the pause).
    for (const TransferJobPtr& job : queue_->jobs())
        if (!job->isFinished())
            queue_->cancel(job);

    Settings::set(QStringLiteral("ShowHidden"), paneOptions_->showHidden());
    Settings::set(QStringLiteral("AutoSizes"), paneOptions_->autoSizes());
    Settings::set(QStringLiteral("RowSelect"), PaneTable::rowSelect);
    Settings::set(QStringLiteral("FKeys"), fkeyBar_ && !fkeyBar_->isHidden());
    Settings::set(QStringLiteral("QueueVisible"), queueShown());
    Settings::set(QStringLiteral("QueueHeight"), queueShown() ? queuePanel_->height() : queueHeight_);
    if (navShown())
        Settings::set(QStringLiteral("NavWidth"), navPane_->width());

    for (size_t i = 0; i < tabSets_.size(); ++i) {
        const QString side = sideName(int(i));
        PaneTabs* set = tabSets_[i];
        QStringList paths;
        for (FilePane* pane : set->panes())
            paths << PathSetting::toText(pane->currentPath);
        const auto& panes = set->panes();
        const auto at = std::find(panes.begin(), panes.end(), set->current());
        Settings::set(side + QStringLiteral("Tabs"), paths);
        Settings::set(side + QStringLiteral("Tab"), at == panes.end() ? 0 : int(at - panes.begin()));
        if (FilePane* current = set->current()) {
            Settings::set(side + QStringLiteral("Sort"), current->sortKey);
            Settings::set(side + QStringLiteral("Asc"), current->sortAscending);
        }
    }
    frames_->store();
    Settings::sync();
}

void MainController::stopTransfers()
{
    if (stopped_)
        return;
    stopped_ = true;
    timer_->stop();
    // Wakes a worker waiting on a pause or on a conflict question and joins it.
    queue_->stop();
    // An extraction out of an archive stops within a block.
    for (const CancelTokenPtr& token : extractions_)
        token->cancel();
}

void MainController::stopBackgroundWork()
{
    for (PaneTabs* set : tabSets_)
        for (FilePane* pane : set->panes())
            pane->stopBackgroundWork();
    MediaInfo::stopReading();
}

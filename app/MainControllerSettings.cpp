// What the main window keeps between runs: the sides' tabs, the view switches,
// the panel states and the geometry, and the question before quitting while
// transfers are unfinished.
#include "app/MainController.h"

#include "app/MainWindow.h"
#include "app/QueuePanel.h"
#include "app/QueueTexts.h"
#include "app/ShellSettings.h"
#include "app/TabRestore.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "platform/DialogService.h"
#include "transfer/TransferQueue.h"

#include <QDir>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

#include "core/Archives.h"

void MainController::restoreTabs(const std::vector<std::string>& folders)
{
    const std::string home = pathBytes(QDir::homePath());
    auto isArchivePath = [](const std::string& path) { return Archives::split(path).has_value(); };
    for (size_t i = 0; i < tabSets_.size(); ++i) {
        const QString side = sideName(int(i));
        const std::optional<std::string> argument = i < folders.size() ? std::optional(folders[i]) : std::nullopt;
        const TabRestore::SidePlan plan =
            TabRestore::planSide(Settings::stringList(side + QStringLiteral("Tabs")),
                                 Settings::getInt(side + QStringLiteral("Tab"), 0), argument, home, isArchivePath);
        std::vector<FilePane*> opened;
        for (const std::string& path : plan.paths)
            opened.push_back(tabSets_[i]->newTab(path));
        tabSets_[i]->select(opened[size_t(plan.selected)]);
    }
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

    Settings::set(QStringLiteral("ShowHidden"), FilePane::showHidden);
    Settings::set(QStringLiteral("AutoSizes"), FilePane::autoSizes);
    Settings::set(QStringLiteral("RowSelect"), PaneTable::rowSelect);
    // "FKeys" belongs to the function-key bar, which is not part of the window yet.
    Settings::set(QStringLiteral("QueueVisible"), queueShown());
    Settings::set(QStringLiteral("QueueHeight"), queueShown() ? queuePanel_->height() : queueHeight_);

    for (size_t i = 0; i < tabSets_.size(); ++i) {
        const QString side = sideName(int(i));
        PaneTabs* set = tabSets_[i];
        QStringList paths;
        for (FilePane* pane : set->panes())
            paths << pathText(pane->currentPath);
        const auto& panes = set->panes();
        const auto at = std::find(panes.begin(), panes.end(), set->current());
        Settings::set(side + QStringLiteral("Tabs"), paths);
        Settings::set(side + QStringLiteral("Tab"), at == panes.end() ? 0 : int(at - panes.begin()));
        if (FilePane* current = set->current()) {
            Settings::set(side + QStringLiteral("Sort"), current->sortKey);
            Settings::set(side + QStringLiteral("Asc"), current->sortAscending);
        }
    }
    ShellSettings::saveState(QStringLiteral("TarveloMain"), window_->saveGeometry());
    ShellSettings::saveState(ShellSettings::panesSplitName(int(tabSets_.size())), panesSplit_->saveState());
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

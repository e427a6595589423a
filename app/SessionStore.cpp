/*
 * Carries the window's state from one run to the next through the Settings store. At start,
 * savedPanels, loadSwitches and the sort getters read plain values with their defaults, while
 * restoreTabs opens a tab for each planned path and hands it two callbacks: one that finds its
 * place and one that runs when the place is gone. Visit tracking in the shared options is switched
 * on only after those tabs have entered their folders or three seconds have passed, and onEntered
 * follows. At quit, save writes under the same side-prefixed keys that restoreTabs and the sort
 * getters read.
 */
#include "app/SessionStore.h"

#include "app/LaunchArgs.h"
#include "app/ShellSettings.h"
#include "app/TabRestore.h"
#include "core/Archives.h"
#include "core/PathSetting.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneOptions.h"
#include "pane/PaneTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

SessionStore::SessionStore(std::vector<PaneTabs*> sides, std::shared_ptr<PaneOptions> options, QObject* parent)
    : QObject(parent), sides_(std::move(sides)), options_(std::move(options))
{
}

SessionStore::Panels SessionStore::savedPanels()
{
    // navWidth stays absent here, since only the other four values are read.
    Panels panels;
    panels.functionKeys = Settings::getBool(QStringLiteral("FKeys"), true);
    panels.queueShown = Settings::getBool(QStringLiteral("QueueVisible"), true);
    panels.queueHeight = Settings::getInt(QStringLiteral("QueueHeight"), 200);
    panels.navShown = Settings::getBool(QStringLiteral("NavPane"), false);
    return panels;
}

void SessionStore::loadSwitches(PaneOptions& options)
{
    options.setShowHidden(Settings::getBool(QStringLiteral("ShowHidden"), true));
    options.setAutoSizes(Settings::getBool(QStringLiteral("AutoSizes"), true));
    options.setRowSelect(Settings::getBool(QStringLiteral("RowSelect"), true));
    options.setUseViewer(Settings::getBool(QStringLiteral("Viewer"), true));
}

QString SessionStore::savedSortKey(const QString& side)
{
    // Keys are the side's name followed by a suffix; save builds them the same way, so a change to
    // one must be made in both.
    return Settings::getString(side + QStringLiteral("Sort")).value_or(QStringLiteral("name"));
}

bool SessionStore::savedSortAscending(const QString& side)
{
    return Settings::getBool(side + QStringLiteral("Asc"), true);
}

void SessionStore::restoreTabs(const std::vector<std::string>& arguments, bool checked)
{
    // Every saved tab opens at once and reads on a thread of its own whether
    // its place is still there: a folder on a slow disk or on a server that
    // stopped answering holds back neither the window nor the other tabs, and
    // that tab shows it is waiting until it answers. A place that is gone takes
    // its tab away; a side left with none opens the home folder.
    const std::string home = pathBytes(QDir::homePath());
    auto isArchivePath = [](const std::string& path) { return Archives::split(path).has_value(); };
    std::vector<FilePane*> restoredPanes;
    for (size_t i = 0; i < sides_.size(); ++i) {
        const QString side = ShellSettings::sideName(i);
        const TabRestore::SidePlan plan = TabRestore::planSide(Settings::stringList(side + QStringLiteral("Tabs")),
                                                               Settings::getInt(side + QStringLiteral("Tab"), 0), home);
        PaneTabs* set = sides_[i];
        std::vector<FilePane*> opened;
        for (size_t j = 0; j < plan.paths.size(); ++j) {
            const std::string saved = plan.paths[j];
            // The side's folder argument, when there is one, opens in place of the selected tab.
            const bool takesArgument = int(j) == plan.selected && !arguments.empty();
            // Captures everything by value, because it runs on the tab's own thread and can
            // outlast this call.
            std::function<std::optional<std::string>()> find = [saved, isArchivePath, takesArgument, arguments,
                                                                 checked, i]() -> std::optional<std::string> {
                if (takesArgument) {
                    // Unchecked arguments are resolved here rather than before the loop, so a slow
                    // argument folder holds up only this tab. With one folder given, side 0 opens
                    // it, while side 1 finds no entry and falls through to its saved path.
                    const std::vector<std::string> folders =
                        checked ? arguments : LaunchArgs::folders(arguments, std::string());
                    if (i < folders.size())
                        return folders[i];
                }
                // An empty result means the saved place cannot be restored.
                return TabRestore::restorable(saved, isArchivePath) ? std::optional(saved) : std::nullopt;
            };
            opened.push_back(set->newTab([&](FilePane* pane) {
                // The answer may come after the user has closed the tab or the side is gone, hence
                // the guarded pointers.
                auto gone = [weakSet = QPointer<PaneTabs>(set), weakPane = QPointer<FilePane>(pane), home] {
                    if (!weakSet || !weakPane)
                        return;
                    // The last tab of a side is sent home instead of dropped, so the side keeps a
                    // pane.
                    if (weakSet->panes().size() > 1)
                        weakSet->dropTab(weakPane);
                    else
                        weakPane->navigate(home, true, {});
                };
                pane->restore(saved, std::move(find), gone);
            }));
        }
        // Relies on planSide giving at least one path and a selected index within them.
        set->select(opened[size_t(plan.selected)]);
        restoredPanes.insert(restoredPanes.end(), opened.begin(), opened.end());
    }
    if (FilePane* first = sides_.front()->current()) {
        first->activate();
        first->focusList();
    }
    // Set as soon as the tabs are open, though their checks may still be running.
    restored_ = true;
    startCountingVisits(restoredPanes);
}

void SessionStore::startCountingVisits(const std::vector<FilePane*>& restored)
{
    // The restored tabs enter their folders once their own checks come back,
    // and those entries are no visits.
    auto* waiting = new QTimer(this);
    waiting->setInterval(10);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // A tab whose place is gone may be deleted while the timer polls; its pointer then reads null
    // and counts as entered.
    std::vector<QPointer<FilePane>> panes(restored.begin(), restored.end());
    connect(waiting, &QTimer::timeout, this, [this, waiting, started, panes, options = options_] {
        const bool entered = std::all_of(panes.begin(), panes.end(),
                                         [](const QPointer<FilePane>& p) { return !p || !p->path().empty(); });
        // A pane has entered once its path is no longer empty. One that never answers delays
        // tracking by about 3000 ms at most.
        if (!entered && started->elapsed() < 3000)
            return;
        options->setTracking(true);
        // Deleted later because this code runs inside the timer's own signal.
        waiting->deleteLater();
        if (onEntered)
            onEntered();
    });
    waiting->start();
}

void SessionStore::save(const Panels& panels)
{
    Settings::set(QStringLiteral("ShowHidden"), options_->showHidden());
    Settings::set(QStringLiteral("AutoSizes"), options_->autoSizes());
    Settings::set(QStringLiteral("RowSelect"), options_->rowSelect());
    Settings::set(QStringLiteral("FKeys"), panels.functionKeys);
    Settings::set(QStringLiteral("QueueVisible"), panels.queueShown);
    Settings::set(QStringLiteral("QueueHeight"), panels.queueHeight);
    // Without a width the stored one is left as it was.
    if (panels.navWidth)
        Settings::set(QStringLiteral("NavWidth"), *panels.navWidth);

    for (size_t i = 0; i < sides_.size(); ++i) {
        const QString side = ShellSettings::sideName(i);
        PaneTabs* set = sides_[i];
        QStringList paths;
        for (FilePane* pane : set->panes())
            paths << PathSetting::toText(pane->tabPath());
        const auto& panes = set->panes();
        const auto at = std::find(panes.begin(), panes.end(), set->current());
        Settings::set(side + QStringLiteral("Tabs"), paths);
        // Stored as a zero-based index into the list just written: with the third tab current, 2.
        // A side without a current tab stores 0.
        Settings::set(side + QStringLiteral("Tab"), at == panes.end() ? 0 : int(at - panes.begin()));
        if (FilePane* current = set->current()) {
            Settings::set(side + QStringLiteral("Sort"), current->sortColumn());
            Settings::set(side + QStringLiteral("Asc"), current->sortsAscending());
        }
    }
}

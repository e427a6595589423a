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
#include "platform/Background.h"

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
    return Settings::getString(side + QStringLiteral("Sort")).value_or(QStringLiteral("name"));
}

bool SessionStore::savedSortAscending(const QString& side)
{
    return Settings::getBool(side + QStringLiteral("Asc"), true);
}

void SessionStore::restoreTabs(const std::vector<std::string>& arguments, bool checked)
{
    struct Saved {
        std::optional<QStringList> tabs;
        int index = 0;
    };
    std::vector<Saved> saved;
    for (size_t i = 0; i < sides_.size(); ++i) {
        const QString side = ShellSettings::sideName(i);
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
        [this](const Plan& plan) { openTabs(plan.paths, plan.selected); });
}

void SessionStore::openTabs(const std::vector<std::vector<std::string>>& paths, const std::vector<int>& selected)
{
    std::vector<FilePane*> restoredPanes;
    for (size_t i = 0; i < sides_.size() && i < paths.size(); ++i) {
        std::vector<FilePane*> opened;
        for (const std::string& path : paths[i])
            opened.push_back(sides_[i]->newTab(path));
        sides_[i]->select(opened[size_t(selected[i])]);
        restoredPanes.insert(restoredPanes.end(), opened.begin(), opened.end());
    }
    if (FilePane* first = sides_.front()->current()) {
        first->activate();
        first->focusList();
    }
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
    std::vector<QPointer<FilePane>> panes(restored.begin(), restored.end());
    connect(waiting, &QTimer::timeout, this, [this, waiting, started, panes, options = options_] {
        const bool entered = std::all_of(panes.begin(), panes.end(),
                                         [](const QPointer<FilePane>& p) { return !p || !p->path().empty(); });
        if (!entered && started->elapsed() < 3000)
            return;
        options->setTracking(true);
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
    if (panels.navWidth)
        Settings::set(QStringLiteral("NavWidth"), *panels.navWidth);

    for (size_t i = 0; i < sides_.size(); ++i) {
        const QString side = ShellSettings::sideName(i);
        PaneTabs* set = sides_[i];
        QStringList paths;
        for (FilePane* pane : set->panes())
            paths << PathSetting::toText(pane->path());
        const auto& panes = set->panes();
        const auto at = std::find(panes.begin(), panes.end(), set->current());
        Settings::set(side + QStringLiteral("Tabs"), paths);
        Settings::set(side + QStringLiteral("Tab"), at == panes.end() ? 0 : int(at - panes.begin()));
        if (FilePane* current = set->current()) {
            Settings::set(side + QStringLiteral("Sort"), current->sortColumn());
            Settings::set(side + QStringLiteral("Asc"), current->sortsAscending());
        }
    }
}

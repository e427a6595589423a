#include "tools/DuplicatesTool.h"

#include "core/DirSizes.h"
#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolPaths.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

DuplicatesTool::DuplicatesTool() : token(std::make_shared<CancelToken>())
{
    list = new SimpleTable({{Lang::text("File", "Fichier"), 260},
                            {Lang::text("Folder", "Dossier"), 420},
                            {Lang::text("Size", "Taille"), 100}},
                           this);
    status = new ToolLabel;
}

void DuplicatesTool::show(const std::vector<std::string>& roots, Navigate navigate)
{
    Background::run(
        qApp, [roots] { return !roots.empty() && std::all_of(roots.begin(), roots.end(), ToolPaths::isFolder); },
        [roots, navigate = std::move(navigate)](bool usable) mutable {
            if (!usable) {
                Platform::DesktopServices::instance().beep();
                return;
            }
            open(std::move(roots), std::move(navigate));
        });
}

void DuplicatesTool::open(std::vector<std::string> roots, Navigate navigate)
{
    auto tool = std::make_unique<DuplicatesTool>();
    DuplicatesTool* t = tool.get();
    t->navigate = std::move(navigate);
    QPointer<DuplicatesTool> self(t);
    t->list->onDouble = [self](int row) {
        if (self && row >= 0 && size_t(row) < self->paths.size() && self->paths[size_t(row)] && self->navigate)
            self->navigate(*self->paths[size_t(row)]);
    };
    t->trashButton = UI::button(Lang::text("Move Selection to Trash", "Mettre la sélection à la corbeille"), [self] {
        if (self)
            self->trashSelected();
    });
    QStringList shown;
    for (const std::string& root : roots)
        shown << pathText(root);
    auto* rootsLabel = new ToolLabel(Lang::text("In: ", "Dans : ") + shown.join(QStringLiteral("  +  ")));
    t->trashButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the status line takes the rest
    t->list->view()->setMinimumHeight(220);
    QWidget* content = UI::column({rootsLabel, t->list->view(), UI::row({t->status, t->trashButton})});
    ToolWindow* window = ToolWindow::show(Lang::text("Duplicates", "Doublons"), QSize(860, 520),
                                          QStringLiteral("TarveloDuplicates"), content);
    window->onClose = [self] {
        if (self)
            self->token->cancel();
    };
    window->keep(std::move(tool));
    t->scan(std::move(roots));
}

void DuplicatesTool::scan(std::vector<std::string> roots)
{
    QPointer<DuplicatesTool> self(this);
    Background::run(
        this,
        [self, roots = std::move(roots), token = token] {
            return Duplicates::find(roots, token, [self](const QString& text) {
                Background::post(self, [self, text] {
                    if (!self->token->isCancelled())
                        self->status->setFullText(text);
                });
            });
        },
        [this](const std::vector<Duplicates::Group>& groups) { present(groups); }, {.token = token});
}

void DuplicatesTool::present(const std::vector<Duplicates::Group>& groups)
{
    std::vector<QStringList> rows;
    std::vector<std::optional<std::string>> newPaths;
    QSet<int> bold;
    int64_t reclaimable = 0;
    for (const Duplicates::Group& group : groups) {
        if (group.empty())
            continue;
        const int64_t size = group.front().size;
        bold.insert(int(rows.size()));
        rows.push_back({QString::number(group.size()) + QStringLiteral(" × ") + Fmt::size(size), QString(), QString()});
        newPaths.emplace_back();
        for (const Duplicates::File& file : group) {
            rows.push_back({pathText(Sys::lastComponent(file.path)), pathText(Sys::parent(file.path)),
                            Fmt::size(file.size)});
            newPaths.emplace_back(file.path);
        }
        reclaimable += size * int64_t(group.size() - 1);
    }
    paths = std::move(newPaths);
    list->model().setColors({});
    list->model().setBold(std::move(bold));
    list->model().setRows(std::move(rows));
    const int64_t count = int64_t(groups.size());
    if (count == 0) {
        status->setFullText(Lang::text("No duplicates.", "Aucun doublon."));
        return;
    }
    status->setFullText(Fmt::count(count) + QLatin1Char(' ')
                        + (count == 1 ? Lang::text("group", "groupe") : Lang::text("groups", "groupes"))
                        + QStringLiteral(" — ") + Fmt::size(reclaimable)
                        + Lang::text(" reclaimable", " récupérables"));
}

void DuplicatesTool::trashSelected()
{
    std::vector<int> selected;
    for (const QModelIndex& index : list->view()->selectionModel()->selectedRows())
        selected.push_back(index.row());
    std::sort(selected.begin(), selected.end());
    std::vector<std::string> chosen;
    for (int row : selected)
        if (size_t(row) < paths.size() && paths[size_t(row)])
            chosen.push_back(*paths[size_t(row)]);
    if (chosen.empty())
        return;

    Platform::AlertRequest question;
    question.style = Platform::AlertRequest::Style::informational;
    question.message = Lang::text("Move to Trash?", "Mettre à la corbeille ?");
    const int64_t n = int64_t(chosen.size());
    question.details =
        Fmt::count(n) + QLatin1Char(' ') + Lang::plural(n, "file", "files", "fichier", "fichiers");
    question.buttons = {Lang::text("Trash", "Corbeille"), Lang::text("Cancel", "Annuler")};
    if (Platform::DialogService::instance().ask(question).button != 0)
        return;

    // Each file goes on the worker thread; rows change as their file has gone.
    QPointer<DuplicatesTool> self(this);
    Background::start([self, chosen] {
        for (const std::string& path : chosen) {
            if (!Platform::DesktopServices::instance().moveToTrash(path))
                continue;
            DirSizes::invalidate(path);
            Background::post(self, [self, path] {
                auto& entries = self->paths;
                const auto it = std::find(entries.begin(), entries.end(), std::optional<std::string>(path));
                if (it == entries.end())
                    return;
                const int row = int(it - entries.begin());
                *it = std::nullopt;
                self->list->model().setRow(row, {QStringLiteral("✕ ") + pathText(Sys::lastComponent(path)),
                                                 pathText(Sys::parent(path)), QString()});
                QHash<int, QColor> colors = self->list->model().colors();
                colors.insert(row, UI::secondaryColor());
                self->list->model().setColors(std::move(colors));
            });
        }
    });
}

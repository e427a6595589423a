#include "pane/ArchiveView.h"

#include "core/ArchiveUnpack.h"
#include "core/Archives.h"
#include "core/CommandTable.h"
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
#include "transfer/TransferJob.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <memory>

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

// The tokens of the extractions into a new folder under way (main thread only).
std::vector<CancelTokenPtr>& runningWhole()
{
    static std::vector<CancelTokenPtr> tokens;
    return tokens;
}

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

ArchiveView::ArchiveView(FilePane& pane) : QObject(&pane), pane_(pane) {}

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
    std::vector<std::string> virtualPaths;
    for (const FileItemPtr& item : items)
        virtualPaths.push_back(item->path);
    pane_.showMessage(extractingText());
    QPointer<FilePane> weak(&pane_);
    QPointer<ArchiveView> self(this);
    // The caller waits for the paths even when the pane has closed meanwhile:
    // the application is the owner.
    Background::run(
        qApp,
        [at = pane_.path(), virtualPaths, to, progress = progressToStatus()] {
            return attempt([&] {
                const std::optional<Archives::Location> location = Archives::split(at);
                if (!location)
                    throw SysError::own("The archive can no longer be read.", "L'archive ne peut plus être lue.");
                const std::string prefix = location->archive + "/";
                std::vector<std::string> members;
                for (const std::string& p : virtualPaths)
                    if (p.compare(0, prefix.size(), prefix) == 0)
                        members.push_back(p.substr(prefix.size()));
                const std::string destination = to ? *to : Archives::newTempDir();
                return Archives::extract(location->archive, members, destination, nullptr, progress);
            });
        },
        [weak, self, done = std::move(done)](const Result<std::vector<std::string>>& paths) {
            if (weak)
                weak->updateStatus();
            if (paths)
                done(*paths);
            else
                cantExtract(paths.error().message);
            if (self && self->onExtracted)
                self->onExtracted();
        });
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
    return int(runningWhole().size());
}

void ArchiveView::stopEveryExtraction()
{
    for (const CancelTokenPtr& token : runningWhole())
        token->cancel();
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
    const CancelTokenPtr token = std::make_shared<CancelToken>();
    runningWhole().push_back(token);
    PendingReports::begin();
    Background::run(qApp, [archive, folder, token, progress = progressToStatus()] {
        Outcome outcome;
        try {
            // The target must be a real folder: never a place inside an archive.
            if (Archives::split(folder))
                outcome.refused = true;
            else
                outcome.unpacked = ArchiveUnpack::run(archive, folder, folderNameFor(archive), token, progress);
        } catch (const std::exception& e) {
            outcome.unpacked.error = errorText(e);
        }
        return outcome;
    }, [weak, self, token, archive](const Outcome& outcome) {
        std::erase(runningWhole(), token);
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

#include "pane/ArchiveCopyOut.h"

#include "core/Archives.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "pane/FilePane.h"
#include "platform/Background.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "transfer/TransferQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

ArchiveCopyOut::ArchiveCopyOut(TransferQueue& queue, QObject* parent) : QObject(parent), queue_(queue) {}

namespace {

// The archive's virtual path of each extracted copy: each member lands in the
// private folder under its own last name.
std::vector<std::string> memberPaths(const std::string& archive, const std::vector<std::string>& members,
                                     const std::vector<std::string>& made)
{
    std::vector<std::string> out;
    for (const std::string& path : made) {
        const std::string name = Sys::lastComponent(path);
        const auto member = std::find_if(members.begin(), members.end(), [&](const std::string& m) {
            return Sys::lastComponent(m) == name;
        });
        if (member == members.end())
            return {};
        out.push_back(archive + "/" + *member);
    }
    return out;
}

// Whether the extracted copy `path` holds a file written from data no check
// vouches for: such a copy is not handed on.
bool holdsDoubtful(const std::string& path, const std::vector<std::string>& members,
                   const std::vector<Archives::Failure>& failures)
{
    const std::string name = Sys::lastComponent(path);
    for (const std::string& member : members) {
        if (Sys::lastComponent(member) != name)
            continue;
        for (const Archives::Failure& failure : failures)
            if (failure.doubtful
                && (failure.member == member
                    || (failure.member.size() > member.size() && failure.member.starts_with(member)
                        && failure.member[member.size()] == '/')))
                return true;
    }
    return false;
}

} // namespace

void ArchiveCopyOut::cancelAll()
{
    for (const CancelTokenPtr& token : running_)
        token->cancel();
}

void ArchiveCopyOut::start(FilePane* source, const std::string& destination)
{
    const auto location = Archives::split(source->path());
    if (!location) {
        // The archive file went away since the pane listed it.
        source->showMessage(Lang::text("The archive can no longer be read.", "L'archive ne peut plus être lue."));
        Platform::DesktopServices::instance().beep();
        return;
    }
    // Member paths inside the archive, from the items' virtual paths.
    std::vector<std::string> members;
    const std::string prefix = location->archive + "/";
    for (const std::string& path : source->selectedPaths())
        if (path.rfind(prefix, 0) == 0)
            members.push_back(path.substr(prefix.size()));
    if (members.empty())
        return;
    source->showMessage(Lang::text("Extracting…", "Extraction…"));
    struct Outcome {
        std::vector<std::string> paths; // what was extracted
        QString error;                  // why the rest was not
        bool membersLeftOut = false;    // the error names members that were not extracted
        bool cancelled = false;
        std::vector<Archives::Failure> failures; // the members not extracted, or in doubt
    };
    const std::string archive = location->archive;
    const CancelTokenPtr token = std::make_shared<CancelToken>();
    running_.push_back(token);
    QPointer<FilePane> weakSource(source);
    // Progress: the name of each file as it is written, in the source pane.
    auto progress = [weakSource](const std::string& name) {
        Background::post(weakSource, [weakSource, name] {
            weakSource->showMessage(Lang::text("Extracting: ", "Extraction : ") + pathText(name));
        });
    };
    auto extract = [archive, members, token, progress]() -> Outcome {
        try {
            const std::string folder = Archives::newTempDir();
            return {Archives::extract(archive, members, folder, token, progress), QString(), false, false, {}};
        } catch (const Archives::ExtractError& error) {
            return {error.made, error.message, true, false, error.failures};
        } catch (const CancelledError&) {
            return {{}, QString(), false, true, {}};
        } catch (const std::exception& error) {
            return {{}, errorText(error), false, false, {}};
        }
    };
    Background::run(this, extract, [this, weakSource, destination, token, archive, members](const Outcome& outcome) {
        std::erase(running_, token);
        if (outcome.cancelled)
            return;
        // What was extracted is copied, also when other members were left out,
        // but not a copy holding a file whose bytes no check vouches for. The
        // queue names each copy by the member it came from, not by the private
        // folder it was extracted to, and its row names every member not copied.
        std::vector<std::string> sound;
        for (const std::string& path : outcome.paths)
            if (!holdsDoubtful(path, members, outcome.failures))
                sound.push_back(path);
        QStringList notCopied;
        for (const Archives::Failure& failure : outcome.failures)
            notCopied.push_back(failure.text());
        if (!sound.empty()) {
            queue_.enqueue(JobKind::copy, sound, destination, {}, memberPaths(archive, members, sound), notCopied);
        } else if (!notCopied.isEmpty()) {
            std::vector<std::string> asked;
            for (const std::string& member : members)
                asked.push_back(archive + "/" + member);
            queue_.enqueue(JobKind::copy, {}, destination, {}, asked, notCopied);
        }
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
            const int count = int(error.count(QLatin1Char('\n'))) + 1;
            weakSource->showMessage(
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

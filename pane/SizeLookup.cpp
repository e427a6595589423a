#include "pane/SizeLookup.h"

#include "core/DirSizes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace SizeLookup {

std::optional<Info> get(const std::string& path)
{
    const DirSizePtr size = DirSizes::get(path);
    if (!size)
        return std::nullopt;
    // Completion first (acquire), so a complete entry shows its final counts.
    const bool complete = size->isComplete();
    return Info{size->bytes.load(std::memory_order_relaxed), size->files.load(std::memory_order_relaxed),
                size->folders.load(std::memory_order_relaxed), complete,
                size->remeasuring.load(std::memory_order_relaxed) > 0};
}

int64_t bytes(const std::string& path)
{
    const std::optional<Info> info = get(path);
    return info ? info->bytes : -1;
}

QThreadPool& pool()
{
    static QPointer<QThreadPool> walkers;
    if (!walkers) {
        // Owned by the application; a walk still running at the end is one whose
        // pane was closed, and it stops at its token.
        walkers = new QThreadPool(qApp);
        walkers->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    }
    return *walkers;
}

void compute(const std::vector<std::string>& folders, Measure measure, const CancelTokenPtr& token,
             const std::function<void(const std::string&, bool)>& report)
{
    const DirSizes::Progress progress = [&](const std::string& folder, const DirSizePtr& size) {
        // A standing size is not the answer yet: complete only once replaced.
        report(folder, size->isComplete() && size->remeasuring.load(std::memory_order_relaxed) == 0);
    };
    if (measure == Measure::remeasure)
        DirSizes::remeasure(folders, token, progress);
    else
        DirSizes::compute(folders, measure == Measure::force, token, progress);
}

} // namespace SizeLookup

#include "app/QueueTexts.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "core/PathText.h"

#include <algorithm>
#include <cmath>

namespace QueueTexts {

namespace {
const QString dot = QStringLiteral(" · ");
// Fmt::duration saturates above this many seconds, so an estimate beyond it
// would print a wrong figure rather than none.
constexpr double longestDuration = 1.0e15;
} // namespace

int percent(int64_t totalBytes, int64_t doneBytes, bool finished, bool troubled)
{
    if (totalBytes < 1)
        return finished && !troubled ? 100 : 0;
    // The product is taken in 128 bits: done × 100 can overflow int64.
    const __int128 p = static_cast<__int128>(doneBytes) * 100 / totalBytes;
    return int(std::clamp<__int128>(p, 0, 100));
}

void sampleSpeed(SpeedFields fields, int64_t doneBytes, Timestamp now)
{
    const double dt = double(now.ns - fields.lastTick.ns) / 1e9;
    if (!(dt >= 1.0))
        return;
    const double inst = double(doneBytes - fields.lastBytes) / dt;
    fields.speed = fields.speed == 0.0 ? inst : 0.4 * inst + 0.6 * fields.speed;
    fields.lastBytes = doneBytes;
    fields.lastTick = now;
}

std::optional<QString> remaining(int64_t totalBytes, int64_t doneBytes, double speed)
{
    if (!(speed > 0.0) || doneBytes >= totalBytes)
        return std::nullopt;
    const double seconds = double(totalBytes - doneBytes) / speed;
    if (!std::isfinite(seconds) || seconds > longestDuration)
        return std::nullopt;
    return Fmt::duration(seconds);
}

QString operation(bool isMove, const QString& stateText)
{
    const QString kind = isMove ? Lang::text("Move", "Déplacement") : Lang::text("Copy", "Copie");
    return kind + QStringLiteral(" — ") + stateText;
}

QString errorsState(int errorCount)
{
    const QString n = QString::number(errorCount);
    if (errorCount >= 2)
        return n + Lang::text(" errors", " erreurs");
    return n + Lang::text(" error", " erreur");
}

QString troubledInfo(const QString& firstError, const QString& finishedInfo)
{
    if (firstError.isEmpty())
        return finishedInfo;
    // One line in the row: a line break inside the error would cut it off.
    QString line = firstError;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line + dot + finishedInfo;
}

QString info(Phase phase, double speed, int64_t totalBytes, int64_t doneBytes, const std::string& current,
             Timestamp started, Timestamp finished)
{
    switch (phase) {
    case Phase::pending:
        return {};
    case Phase::finished: {
        const double seconds = double(finished.ns - started.ns) / 1e9;
        return Fmt::size(totalBytes) + dot + Fmt::duration(seconds);
    }
    case Phase::running:
        break;
    }
    QString text;
    if (speed > 0.0 && std::isfinite(speed)) {
        // Whole bytes per second; a speed beyond int64 cannot happen with real counters.
        text = Fmt::size(int64_t(std::min(speed, 9.0e18))) + QStringLiteral("/s");
        if (const auto left = remaining(totalBytes, doneBytes, speed))
            text += dot + *left;
    }
    if (!current.empty()) {
        const size_t slash = current.find_last_of('/');
        const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        text += dot + pathText(name);
    }
    return text;
}

std::optional<int> overallPercent(const std::vector<Load>& jobs)
{
    int64_t total = 0;
    int64_t done = 0;
    bool any = false;
    for (const Load& job : jobs) {
        if (!job.unfinished)
            continue;
        any = true;
        total += job.totalBytes;
        done += job.doneBytes;
    }
    if (!any)
        return std::nullopt;
    if (total <= 0)
        return 0;
    if (done < 0)
        return std::nullopt;
    // The counters of a job being rescanned can briefly run ahead of the total;
    // the title never shows more than 100 %.
    return percent(total, done, false);
}

QString windowTitle(std::optional<int> percent)
{
    if (!percent)
        return QStringLiteral("Tarvelo");
    return QStringLiteral("Tarvelo — ") + QString::number(*percent) + QStringLiteral(" %");
}

bool quitNeedsQuestion(const std::vector<Load>& jobs)
{
    return std::any_of(jobs.begin(), jobs.end(), [](const Load& job) { return job.unfinished; });
}

} // namespace QueueTexts

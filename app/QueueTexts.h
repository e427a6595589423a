#pragma once

#include "core/Timestamp.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The queue panel's figures and texts, kept free of widgets and of the queue so
// that each rule can be checked on plain values.
namespace QueueTexts {

// Progress column: 100 for a finished job without bytes, 0 for an unfinished one;
// otherwise done × 100 / total, truncated and never above 100. A job that ended
// with errors or failed (`troubled`) shows what it really did: 0 without bytes.
int percent(int64_t totalBytes, int64_t doneBytes, bool finished, bool troubled = false);

// The smoothed speed of one running job. It is sampled at most once a second:
// the first sample is taken as it is, later ones are blended 40 / 60 with the
// previous value.
struct SpeedFields {
    double& speed;
    int64_t& lastBytes;
    Timestamp& lastTick;
};
void sampleSpeed(SpeedFields fields, int64_t doneBytes, Timestamp now);

// Remaining time, "mm:ss" or "h:mm:ss"; absent when the speed is 0 or the
// estimate is not a finite number of seconds the duration format can show.
std::optional<QString> remaining(int64_t totalBytes, int64_t doneBytes, double speed);

// "Copy — Running" / "Déplacement — En pause" ...
QString operation(bool isMove, const QString& stateText);

// The queue row's own word for a job that ended with errors, so that it never
// reads as a plain "Done" at a glance: "1 error", "3 errors" / "1 erreur" ...
QString errorsState(int errorCount);

// Details of a finished job whose first error is `firstError`: that line first,
// readable in the row, then the usual size and duration.
QString troubledInfo(const QString& firstError, const QString& finishedInfo);

enum class Phase { pending, running, finished };

// Details column. Running: speed, remaining time and the file being copied,
// joined by " · "; finished: total size and the time the run took; pending: empty.
QString info(Phase phase, double speed, int64_t totalBytes, int64_t doneBytes, const std::string& current,
             Timestamp started, Timestamp finished);

// Window title and launcher badge: the percentage over all unfinished jobs.
struct Load {
    bool unfinished = false;
    int64_t totalBytes = 0;
    int64_t doneBytes = 0;
};
// Absent when no job is unfinished (or the figures are inconsistent enough to
// give a negative value); otherwise 0 … 100.
std::optional<int> overallPercent(const std::vector<Load>& jobs);
// "Tarvelo" or "Tarvelo — 42 %".
QString windowTitle(std::optional<int> percent);

// Quitting needs the user's word while any job is waiting, scanning or running.
bool quitNeedsQuestion(const std::vector<Load>& jobs);

} // namespace QueueTexts

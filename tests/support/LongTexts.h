#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>

// Reports of any length and how long they hold the event loop.

// `count` lines, each the pattern with its line number for %1, joined by line feeds.
inline QString numberedLines(int count, const QString& pattern)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << pattern.arg(i);
    return lines.join(u'\n');
}

// The longest time the event loop stood still: between two ticks of a timer
// that asks to run every 5 ms, from construction on.
class TickGaps {
public:
    TickGaps()
    {
        clock_.start();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start();
    }
    qint64 longest() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

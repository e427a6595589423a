/*
 * Collects self-test checks during static initialisation, hands them out in number order and gives
 * the running checks their tools. Registrations go into one shared list, which the run later reads
 * as a sorted copy. Checks report through the context, which counts failures and holds the
 * cleanups until the run ends.
 */
#include "selftest/SelfTestRegistry.h"

#include "core/Sys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {
std::vector<SelfTestRegistry::Entry>& registry()
{
    // Built on first use, so a registration in another file can run before this file's own statics
    // are initialised.
    static std::vector<SelfTestRegistry::Entry> entries;
    return entries;
}
} // namespace

SelfTestRegistration::SelfTestRegistration(int number, SelfTestCheck check)
{
    registry().push_back({number, std::move(check)});
}

std::vector<SelfTestRegistry::Entry> SelfTestRegistry::checks()
{
    std::vector<Entry> sorted = registry();
    // Stable, so checks with equal numbers keep their registration order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return sorted;
}

std::string SelfTestContext::path(const std::string& relative) const { return Sys::join(root_, relative); }

void SelfTestContext::check(bool passed, const QString& label)
{
    const QString line = (passed ? QStringLiteral("ok   ") : QStringLiteral("FAIL ")) + label;
    std::cout << line.toStdString() << std::endl;
    if (!passed)
        ++failures_;
}

void SelfTestContext::runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                                 const std::string& workingFolder, double timeoutSeconds)
{
    QProcess process;
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    process.setProgram(QString::fromStdString(executable));
    process.setArguments(args);
    process.setWorkingDirectory(QString::fromStdString(workingFolder));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted())
        return;
    if (!process.waitForFinished(int(timeoutSeconds * 1000))) {
        process.kill();
        // Waits again so the killed program is collected before process is destroyed.
        process.waitForFinished();
    }
}

bool SelfTestContext::waitUntil(const std::function<bool()>& done, double timeoutSeconds, bool serviceEvents)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so even a zero timeout evaluates it once.
    while (!done()) {
        if (timer.elapsed() > qint64(timeoutSeconds * 1000))
            return false;
        if (serviceEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(serviceEvents ? 5 : 20);
    }
    return true;
}

void SelfTestContext::runCleanups()
{
    // Last registered runs first, so a cleanup can still use what earlier registrations will tear
    // down.
    for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it)
        (*it)();
    cleanups_.clear();
}

bool writeTextFile(const std::string& path, const std::string& text)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), qint64(text.size()));
    // A failed write above makes commit fail too and leaves an existing file as it was, so this
    // one result covers both.
    return file.commit();
}

bool readTextFile(const std::string& path, std::string& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::stringstream buffer;
    // An empty file only sets the buffer's fail state: out becomes empty and the result is still
    // true.
    buffer << file.rdbuf();
    out = buffer.str();
    return true;
}

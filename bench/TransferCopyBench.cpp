// Copies the same sources with a transfer job and with `cp -a`, side by side on
// the same file system, and prints the times and their ratio:
//   - a tree of 20,000 small files (targets: at most 1.3 times cp's time)
//   - one 2 GiB file (at most 1.1 times)
// Usage: bench_transfer_copy [--dir FOLDER] [--files N] [--big-mib N] [--rounds N]
// The folder (default /tmp) must have room for the sources and two copies.
#include "platform/PrivateTemp.h"
#include "transfer/TransferQueue.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void writeFile(const std::string& path, size_t size, unsigned seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::string block(std::min<size_t>(size, 1 << 20), '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 31 + seed) & 0xFF);
    for (size_t written = 0; written < size;) {
        const size_t n = std::min(block.size(), size - written);
        if (::write(fd, block.data(), n) != ssize_t(n)) {
            std::perror("write");
            std::exit(1);
        }
        written += n;
    }
    ::close(fd);
}

void makeSmallTree(const std::string& root, int files)
{
    ::mkdir(root.c_str(), 0755);
    const int perFolder = 100;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / perFolder);
        if (i % perFolder == 0)
            ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/f" + std::to_string(i) + ".txt", 512 + size_t(i % 16) * 512, unsigned(i));
    }
}

int runCp(const std::string& source, const std::string& dest)
{
    const char* argv[] = {"cp", "-a", "--", source.c_str(), dest.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double timeCp(const std::string& source, const std::string& dest)
{
    ::sync();
    const auto start = Clock::now();
    if (runCp(source, dest) != 0) {
        std::cerr << "cp failed" << std::endl;
        std::exit(1);
    }
    return seconds(start);
}

double timeJob(TransferQueue& queue, const std::string& source, const std::string& destDir)
{
    ::sync();
    const auto start = Clock::now();
    const TransferJobPtr job = queue.enqueue(JobKind::copy, {source}, destDir);
    while (!job->isFinished())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double elapsed = seconds(start);
    if (job->state.load() != JobState::done) {
        std::cerr << "job ended " << jobStateName(job->state.load()) << ": "
                  << job->errors().join(QStringLiteral("\n")).toStdString() << std::endl;
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates the two tools so that neither always meets a warmer cache.
void compare(TransferQueue& queue, const std::string& label, const std::string& source, const std::string& work,
             int rounds, double target)
{
    std::vector<double> ours, theirs;
    const std::string name = source.substr(source.rfind('/') + 1);
    for (int round = 0; round < rounds; ++round) {
        const std::string jobDir = work + "/job";
        const std::string cpDir = work + "/cp";
        ::mkdir(jobDir.c_str(), 0755);
        ::mkdir(cpDir.c_str(), 0755);
        if (round % 2 == 0) {
            ours.push_back(timeJob(queue, source, jobDir));
            theirs.push_back(timeCp(source, cpDir + "/" + name));
        } else {
            theirs.push_back(timeCp(source, cpDir + "/" + name));
            ours.push_back(timeJob(queue, source, jobDir));
        }
        PrivateTemp::removeTree(jobDir);
        PrivateTemp::removeTree(cpDir);
    }
    const double a = median(ours), b = median(theirs);
    std::cout << label << ": transfer job " << a << " s, cp -a " << b << " s, ratio " << a / b << " (target <= "
              << target << ")" << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string base = "/tmp";
    int files = 20000;
    long bigMiB = 2048;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir")
            base = argv[i + 1];
        else if (key == "--files")
            files = std::atoi(argv[i + 1]);
        else if (key == "--big-mib")
            bigMiB = std::atol(argv[i + 1]);
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string work = base + "/tarvelo-bench-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::cout << "preparing " << files << " small files and a " << bigMiB << " MiB file in " << work << std::endl;
    makeSmallTree(work + "/small", files);
    writeFile(work + "/big.bin", size_t(bigMiB) << 20, 7);

    TransferQueue queue;
    compare(queue, std::to_string(files) + " small files", work + "/small", work, rounds, 1.3);
    compare(queue, "one " + std::to_string(bigMiB) + " MiB file", work + "/big.bin", work, rounds, 1.1);
    queue.stop();
    PrivateTemp::removeTree(work);
    return 0;
}

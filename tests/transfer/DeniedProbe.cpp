// Runs one transfer job without privileges and prints what the job recorded, so
// that permission refusals are real refusals of the kernel even when the tests
// run as root. Usage: transfer_denied_probe copy|move DEST SOURCE...
// Output lines: "state NAME", "error LINE", "denied OP<TAB>SRC<TAB>DST".
#include "core/Lang.h"
#include "transfer/TransferQueue.h"

#include <chrono>
#include <cstdio>
#include <grp.h>
#include <iostream>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    // Before any thread exists: drop root for "nobody" (as another user, the
    // refusals happen by themselves).
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0) {
            std::perror("cannot drop privileges");
            return 3;
        }
        if (::setresuid(0, 0, 0) == 0) {
            std::cerr << "privileges came back" << std::endl;
            return 3;
        }
    }
    Lang::setForTesting(false);
    const JobKind kind = std::string(argv[1]) == "move" ? JobKind::move : JobKind::copy;
    std::vector<std::string> sources(argv + 3, argv + argc);
    TransferQueue queue;
    const TransferJobPtr job = queue.enqueue(kind, sources, argv[2]);
    while (!job->isFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.stop();
    std::cout << "state " << jobStateName(job->state.load()) << "\n";
    for (const QString& line : job->errors())
        std::cout << "error " << line.toStdString() << "\n";
    for (const DeniedEntry& entry : job->denied)
        std::cout << "denied " << entry.op << "\t" << entry.src << "\t" << entry.dst << "\n";
    return 0;
}

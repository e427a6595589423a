// Another instance for the temporary-folder tests, in the root that TMPDIR
// selects: "make N" makes N extraction folders, prints their paths and ends, as
// an earlier run of the application would; "clean" runs the clean-up of a start.
#include "core/Archives.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "clean") {
        Archives::cleanTemp();
        return 0;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 1;
    for (int i = 0; i < count; ++i)
        std::printf("%s\n", Archives::newTempDir().c_str());
    return 0;
}

// Measures one folder tree with DirSizes::compute (forced), as a pane's F3 does.
//   bench_dirsizes DIR        prints the byte, file and folder counts
#include "core/DirSizes.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: bench_dirsizes DIR\n";
        return 2;
    }
    DirSizePtr last;
    DirSizes::compute({argv[1]}, true, std::make_shared<CancelToken>(),
                      [&](const std::string&, const DirSizePtr& size) { last = size; });
    if (!last || !last->isComplete())
        return 1;
    std::cout << last->bytes.load() << " bytes, " << last->files.load() << " files, " << last->folders.load()
              << " folders, " << last->errors.load() << " errors\n";
    return 0;
}

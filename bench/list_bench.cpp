// Lists one folder with FileItem::list, as a pane's loading does.
//   bench_list DIR            one listing (timed from outside against find)
//   bench_list --memory DIR   prints the heap bytes the listing holds per item,
//                             beyond the bytes of the names themselves
#include "core/FileItem.h"

#include <cstring>
#include <iostream>
#include <malloc.h>

int main(int argc, char** argv)
{
    const bool memory = argc == 3 && std::strcmp(argv[1], "--memory") == 0;
    if (argc != 2 && !memory) {
        std::cerr << "usage: bench_list [--memory] DIR\n";
        return 2;
    }
    const std::string dir = argv[argc - 1];
    const size_t before = mallinfo2().uordblks;
    const auto items = FileItem::list(dir);
    if (!items) {
        std::cerr << "cannot list " << dir << "\n";
        return 1;
    }
    if (memory) {
        const size_t after = mallinfo2().uordblks;
        size_t nameBytes = 0;
        for (const FileItemPtr& item : *items)
            nameBytes += item->name.size();
        const double perItem = items->empty() ? 0.0 : double(after - before - nameBytes) / double(items->size());
        std::cout << items->size() << " items, " << int(perItem) << " bytes per item beyond the names\n";
    }
    return items->empty() ? 1 : 0;
}

// Lists one folder with FileItem::list, as a pane's loading does.
//   bench_list DIR            one listing, printed one line per item (type, size,
//                             date) as find -printf '%y %s %T@\n' prints it
//   bench_list --memory DIR   prints the heap bytes the listing holds per item,
//                             beyond the bytes of the names themselves
#include "core/FileItem.h"

#include <cstdio>
#include <cstring>
#include <string>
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
    if (!memory) {
        std::string out;
        char line[96];
        for (const FileItemPtr& item : *items) {
            std::snprintf(line, sizeof line, "%c %lld %lld.%09lld\n", item->isLink ? 'l' : item->isDir ? 'd' : 'f',
                          static_cast<long long>(item->size), static_cast<long long>(item->date.seconds()),
                          static_cast<long long>(item->date.subsecondNanos()));
            out.append(line);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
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

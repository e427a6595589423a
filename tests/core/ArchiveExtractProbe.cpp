// Runs one extraction in a process of its own, so that a crash inside it is a
// test failure and not the end of the test program: "all ARCHIVE TO" unpacks
// everything, "items ARCHIVE TO ITEM..." the items. Prints one line per result
// ("made\tPATH") and per member not written ("failed\tMEMBER\tREASON"), in
// English; ends with 0 on success, 1 when members were left out, 2 on another error.
// "list ARCHIVE TO" lists the archive first: one line per member
// ("entry\tPATH\tSIZE"), then "damage\tTEXT" when the listing says any; it
// then unpacks everything as "all" does, unless TO is "-".
#include "core/Archives.h"
#include "core/Lang.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 3;
    Lang::setForTesting(true);
    const std::string mode = argv[1];
    const std::vector<std::string> items(argv + 4, argv + argc);
    std::vector<std::string> made;
    int status = 0;
    try {
        if (mode == "list") {
            const Archives::Listing listing = Archives::listing(argv[2]);
            for (const Archives::Entry& entry : listing.entries)
                std::printf("entry\t%s\t%lld\n", entry.path.c_str(), static_cast<long long>(entry.size));
            if (!listing.damage.empty())
                std::printf("damage\t%s\n", listing.damage.c_str());
            if (std::string(argv[3]) == "-")
                return 0;
        }
        made = mode != "items" ? Archives::extractAll(argv[2], argv[3]) : Archives::extract(argv[2], items, argv[3]);
    } catch (const Archives::ExtractError& error) {
        made = error.made;
        for (const Archives::Failure& failure : error.failures)
            std::printf("failed\t%s\t%s\n", failure.member.c_str(), failure.reason.toStdString().c_str());
        status = 1;
    } catch (const SysError& error) {
        std::printf("error\t%s\n", error.message.toStdString().c_str());
        status = 2;
    }
    for (const std::string& path : made)
        std::printf("made\t%s\n", path.c_str());
    return status;
}

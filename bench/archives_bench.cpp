// Reads every member of an archive with Archives::entries, as a pane's first
// look into an archive does (a fresh process: nothing is cached).
//   bench_archives list FILE [OUT]  prints one line per member (type, size, date,
//                                path), the output work of bsdtar -tv; with OUT
//                                the lines go there and the time of the work
//                                itself (program start left out) is printed as
//                                "elapsed_ms N", for pairtime.py
//   bench_archives count FILE    prints the number of entries
//   bench_archives make DIR N    writes DIR/members.tar.gz and DIR/members.zip with N
//                                files of varied text, 1 to 5 KB each (inflating them
//                                costs what a real archive of sources or documents does)
#include "core/Archives.h"
#include "core/LocalZone.h"
#include "core/SysError.h"

#include <archive.h>
#include <chrono>
#include <archive_entry.h>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Text that compresses as prose and source code do (about 3 to 1): words drawn
// unevenly from a vocabulary of made-up words, numbers, punctuation and lines of
// varied length, never the same from one member to the next.
class TextMaker {
public:
    TextMaker()
    {
        static const char* const syllables[] = {"ka", "lo", "mir", "sen", "tu", "ra", "vel", "do", "pi", "sta",
                                                "ne", "gor", "li", "an", "bre", "chu", "fi", "mo", "qua", "zet",
                                                "ex", "ul", "tri", "os", "wen", "ha", "ji", "ro", "ci", "den"};
        for (int i = 0; i < 4000; ++i) {
            std::string word;
            for (int k = 1 + int(next() % 4); k > 0; --k)
                word += syllables[next() % std::size(syllables)];
            words_.push_back(std::move(word));
        }
    }
    std::string text(size_t size)
    {
        std::string out;
        out.reserve(size + 64);
        size_t line = 0;
        const size_t width = 30 + next() % 70;
        while (out.size() < size) {
            // Frequent words are frequent: the square skews the draw to the front.
            const uint64_t r = next() % 4000;
            const size_t pick = size_t(r * r / 4000);
            if (next() % 11 == 0)
                out += std::to_string(next() % 100000);
            else
                out += words_[pick];
            line += words_[pick].size() + 1;
            const uint64_t mark = next() % 16;
            if (mark == 0)
                out += ". ";
            else if (mark == 1)
                out += ", ";
            else if (line > width) {
                out += '\n';
                line = 0;
            } else
                out += ' ';
        }
        out.resize(size);
        out.back() = '\n';
        return out;
    }
    uint64_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }

private:
    uint64_t s_ = 0x9e3779b97f4a7c15ULL;
    std::vector<std::string> words_;
};

bool make(const std::string& path, bool zip, int count)
{
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    }
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
        return false;
    TextMaker maker;
    std::string data;
    char name[64];
    auto header = [&](const char* memberName, bool folder) {
        if (!folder)
            data = maker.text(1024 + size_t(maker.next() % 4097));
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, memberName);
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder ? 0755 : 0644);
        archive_entry_set_mtime(e, 1'700'000'000, 0);
        archive_entry_set_size(e, folder ? 0 : la_int64_t(data.size()));
        archive_write_header(a, e);
        if (!folder)
            archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    };
    for (int i = 0; i < count; ++i) {
        if (i % 500 == 0) {
            std::snprintf(name, sizeof name, "tree/part%03d/", i / 500);
            header(name, true);
        }
        std::snprintf(name, sizeof name, "tree/part%03d/file%06d.txt", i / 500, i);
        header(name, false);
    }
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    LocalZone::pin(); // as the application does
    // Member names convert through the character type, set from the environment
    // as the application object sets it.
    std::setlocale(LC_ALL, "");
    const bool list = (argc == 3 || argc == 4) && std::strcmp(argv[1], "list") == 0;
    if (list || (argc == 3 && std::strcmp(argv[1], "count") == 0)) {
        const auto start = std::chrono::steady_clock::now();
        FILE* out = stdout;
        if (argc == 4 && !(out = std::fopen(argv[3], "w"))) {
            std::perror(argv[3]);
            return 1;
        }
        try {
            const std::vector<Archives::Entry> entries = Archives::entries(argv[2]);
            if (!list) {
                std::cout << entries.size() << " entries\n";
                return 0;
            }
            // Through stdio's buffer, as bsdtar writes its lines.
            static char buffer[1 << 16];
            std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
            char date[32];
            for (const Archives::Entry& entry : entries) {
                const time_t seconds = time_t(entry.date.isNone() ? 0 : entry.date.seconds());
                tm local {};
                localtime_r(&seconds, &local);
                std::strftime(date, sizeof date, "%b %e %Y %H:%M", &local);
                std::fprintf(out, "%c %12lld %s %s\n", entry.isDir ? 'd' : '-', static_cast<long long>(entry.size),
                             date, entry.path.c_str());
            }
            std::fflush(out);
        } catch (const SysError& error) {
            std::cerr << error.what() << "\n";
            return 1;
        }
        if (out != stdout) {
            std::fclose(out);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            std::printf("elapsed_ms %.3f\n", double(ns.count()) / 1e6);
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        const std::string dir = argv[2];
        const int count = std::atoi(argv[3]);
        return make(dir + "/members.tar.gz", false, count) && make(dir + "/members.zip", true, count) ? 0 : 1;
    }
    std::cerr << "usage: bench_archives list FILE [OUT] | count FILE | make DIR COUNT\n";
    return 2;
}

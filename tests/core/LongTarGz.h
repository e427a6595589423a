#pragma once

// Tar archives built by hand for tests that need members of gigabytes.
#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// A ustar header for a regular file of `size` bytes.
inline std::string ustarHeader(const std::string& name, uint64_t size)
{
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    auto octal = [&](size_t at, size_t width, uint64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", int(width - 1), static_cast<unsigned long long>(value));
        h.replace(at, width - 1, text);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 1'000'000'000);
    h[156] = '0';
    h.replace(257, 8, std::string("ustar\0" "00", 8));
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    char check[8];
    std::snprintf(check, sizeof check, "%06o", sum);
    h.replace(148, 7, std::string(check, 7));
    return h;
}

// `data` as one stream of the compression `addFilter` adds (gzip, bzip2, xz,
// zstd, lz4), through libarchive's raw writer.
inline std::string compressed(int (*addFilter)(archive*), const std::string& data)
{
    std::vector<char> out(data.size() + (1 << 16));
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_raw(a);
    addFilter(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    archive_entry* e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_copy_pathname(e, "raw");
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_write_close(a);
    archive_write_free(a);
    archive_entry_free(e);
    return std::string(out.data(), used);
}

// `data` as one gzip member.
inline std::string gzipped(const std::string& data)
{
    return compressed(archive_write_add_filter_gzip, data);
}


// A tar.gz of a one-byte member `first`, `mib` MiB of zeros as `long`, and a
// one-byte member `last`, made of gzip members (a gzip stream may hold several):
// a few kilobytes per GiB on disk, and all the inflating of the real size to read.
inline void writeLongTarGz(const std::string& path, const std::string& first, const std::string& longName, int mib,
                           const std::string& last)
{
    std::ofstream out(path, std::ios::binary);
    out << gzipped(ustarHeader(first, 1) + std::string("1") + std::string(511, '\0')
                   + ustarHeader(longName, uint64_t(mib) << 20));
    const std::string zeros = gzipped(std::string(1 << 20, '\0'));
    for (int i = 0; i < mib; ++i)
        out << zeros;
    out << gzipped(ustarHeader(last, 1) + std::string("2") + std::string(511 + 1024, '\0'));
}


// The same as a plain tar whose long member is a hole in the file: nothing on
// disk, passed over by a seek when listed, read as zeros when extracted.
inline void writeLongSparseTar(const std::string& path, const std::string& first, const std::string& longName,
                               int mib, const std::string& last)
{
    std::ofstream out(path, std::ios::binary);
    out << ustarHeader(first, 1) << std::string("1") << std::string(511, '\0') << ustarHeader(longName, uint64_t(mib) << 20);
    out.seekp(std::streamoff(uint64_t(mib) << 20), std::ios::cur);
    out << ustarHeader(last, 1) << std::string("2") << std::string(511 + 1024, '\0');
}

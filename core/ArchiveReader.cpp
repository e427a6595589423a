#include "core/ArchiveReader.h"

#include "core/Lang.h"
#include "core/PathText.h"
#include "core/SysError.h"

#include <archive.h>
#include <archive_entry.h>

int (*ArchiveReader::readNextHeader)(archive*, archive_entry**) = archive_read_next_header;

namespace {

// Raw member bytes shown as UTF-8: invalid sequences become replacement characters.
std::string validUtf8(const char* raw)
{
    return pathBytes(QString::fromUtf8(raw));
}

bool isAscii(const char* text)
{
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    return true;
}

} // namespace

ArchiveReader::ArchiveReader(const std::string& path)
{
    handle_ = archive_read_new();
    if (!handle_)
        throw SysError(QStringLiteral("libarchive"), 0);
    archive_read_support_filter_all(handle_);
    // Every format libarchive reads. The mtree option "checkfs" stays off: a
    // manifest posing as an archive must never pull local files into a listing.
    archive_read_support_format_all(handle_);
    if (archive_read_open_filename(handle_, path.c_str(), 65536) != ARCHIVE_OK) {
        const QString message = QString::fromStdString(errorText(nullptr));
        archive_read_free(handle_);
        handle_ = nullptr;
        throw message.isEmpty() ? SysError::own("Unreadable archive", "Archive illisible") : SysError(message, 0);
    }
}

ArchiveReader::~ArchiveReader()
{
    if (handle_)
        archive_read_free(handle_);
}

archive_entry* ArchiveReader::next()
{
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = readNextHeader(handle_, &entry);
        if (result == ARCHIVE_EOF)
            return nullptr;
        if (result < ARCHIVE_WARN && result != ARCHIVE_RETRY) {
            const std::string text = errorText(nullptr);
            throw text.empty() ? SysError::own("Damaged archive", "Archive abîmée")
                               : SysError(QString::fromStdString(text), 0);
        }
        // Warnings and retries still deliver a header to process, but a reader
        // that never gets past its retries (or its empty answers) would loop for ever.
        if (result == ARCHIVE_RETRY || !entry) {
            if (++retries_ > maxRetries)
                throw SysError::own("Damaged archive", "Archive abîmée");
        } else {
            retries_ = 0;
        }
        if (entry)
            return entry;
    }
}

int64_t ArchiveReader::read(void* buffer, size_t size)
{
    return int64_t(archive_read_data(handle_, buffer, size));
}

std::string ArchiveReader::errorText(const char* fallback) const
{
    const char* text = handle_ ? archive_error_string(handle_) : nullptr;
    if (text && *text)
        return text;
    return fallback ? fallback : std::string();
}

std::optional<std::string> ArchiveReader::memberName(archive_entry* entry)
{
    // An ASCII name reads the same in every character set: no conversion needed.
    const char* raw = archive_entry_pathname(entry);
    if (raw && isAscii(raw))
        return std::string(raw);
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return std::string(utf8);
    if (raw)
        return validUtf8(raw);
    return std::nullopt;
}

std::optional<std::string> ArchiveReader::hardlinkName(archive_entry* entry)
{
    const char* raw = archive_entry_hardlink(entry);
    if (raw && isAscii(raw))
        return std::string(raw);
    if (const char* utf8 = archive_entry_hardlink_utf8(entry))
        return std::string(utf8);
    if (raw)
        return validUtf8(raw);
    return std::nullopt;
}

bool ArchiveReader::isSymlink(archive_entry* entry)
{
    return archive_entry_filetype(entry) == AE_IFLNK;
}

bool ArchiveReader::isFolder(archive_entry* entry)
{
    if (archive_entry_filetype(entry) == AE_IFDIR)
        return true;
    const char* raw = archive_entry_pathname(entry);
    if (!raw) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        raw = utf8;
    }
    if (!raw || !*raw)
        return false;
    const std::string_view name(raw);
    return name.back() == '/';
}

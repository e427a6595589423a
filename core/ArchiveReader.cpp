#include "core/ArchiveReader.h"
#include "core/IsoVolumeCheck.h"

#include "core/Archives.h"
#include "core/FilterChain.h"
#include "core/Lang.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "core/ZipNameFlags.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int (*ArchiveReader::readNextHeader)(archive*, archive_entry**) = archive_read_next_header;
ssize_t (*ArchiveReader::readData)(archive*, void*, size_t) = archive_read_data;
int (*ArchiveReader::skipData)(archive*) = archive_read_data_skip;
ssize_t (*ArchiveReader::readFile)(int, void*, size_t) = ::read;

struct ArchiveReader::Source {
    int fd = -1;
    off_t size = 0; // a skip never goes past the end: a cut archive must read as cut
    CancelTokenPtr token;
    ListProgress* listing = nullptr;
    std::vector<char> buffer = std::vector<char>(65536);
    // Set when a compressed file is decoded here, not inside libarchive's
    // archive reader: the stop is then checked per block of every layer's
    // decoded output.
    std::unique_ptr<FilterChain> stream;
    int64_t decoded = 0; // bytes of the decoded stream read so far
    IsoVolumeCheck iso;

    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool stopAsked() const { return isCancelled(token) || (listing && listing->stopped.load(std::memory_order_relaxed)); }
};

namespace {

// Opens `path` for reading when it is a regular file, without opening
// anything else.
int openRegular(const std::string& path)
{
    bool notRegular = false;
    const int fd = Sys::openRegularFile(path, &notRegular);
    if (notRegular)
        throw SysError::own("Not a regular file", "Pas un fichier ordinaire");
    if (fd < 0)
        throw SysError::fromErrno(errno);
    return fd;
}

// A disk image whose descriptor gives a root folder larger than the volume:
// the reader would allocate that size before reading a byte of it.
la_ssize_t damagedVolume(archive* a)
{
    const QByteArray text = Lang::text("Damaged disk image: its root folder is larger than the volume",
                                       "Image disque endommagée : son dossier racine est plus grand que le volume")
                                .toUtf8();
    archive_set_error(a, EILSEQ, "%s", text.constData());
    return -1;
}

la_ssize_t readBlock(archive* a, void* data, const void** block)
{
    auto* source = static_cast<ArchiveReader::Source*>(data);
    if (source->stopAsked()) {
        archive_set_error(a, ECANCELED, "cancelled");
        return -1;
    }
    if (source->stream) {
        const ssize_t n = source->stream->read(block);
        if (n < 0) {
            const int code = source->stream->errorCode();
            archive_set_error(a, code != 0 ? code : -1, "%s", source->stream->message().c_str());
            return -1;
        }
        if (!source->iso.sound(source->decoded, static_cast<const char*>(*block), size_t(n)))
            return damagedVolume(a);
        source->decoded += n;
        return n;
    }
    for (;;) {
        const off_t at = ::lseek(source->fd, 0, SEEK_CUR);
        const ssize_t n = ArchiveReader::readFile(source->fd, source->buffer.data(), source->buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            archive_set_error(a, errno, "%s", SysError::fromErrno(errno).what());
            return -1;
        }
        if (at >= 0 && !source->iso.sound(at, source->buffer.data(), size_t(n)))
            return damagedVolume(a);
        *block = source->buffer.data();
        return n;
    }
}

la_int64_t skipBytes(archive*, void* data, la_int64_t request)
{
    auto* source = static_cast<ArchiveReader::Source*>(data);
    if (source->stream)
        return 0; // a decoded stream is read through, its stop checked per block
    const off_t from = ::lseek(source->fd, 0, SEEK_CUR);
    if (from < 0 || request <= 0 || from >= source->size)
        return 0;
    const off_t to = ::lseek(source->fd, std::min(off_t(request), source->size - from), SEEK_CUR);
    return to < 0 ? 0 : la_int64_t(to - from);
}

la_int64_t seekTo(archive*, void* data, la_int64_t offset, int whence)
{
    auto* source = static_cast<ArchiveReader::Source*>(data);
    const off_t at = ::lseek(source->fd, off_t(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : la_int64_t(at);
}

// Hands libarchive the file through the source's callbacks. A compressed file
// is decoded here, layer by layer (with `inflateHere`, gzip through the faster
// inflater), and libarchive's archive reader gets what it holds, with no filter
// of its own: a layer left compressed is never decoded out of reach of the
// stop. A file that is not compressed goes to libarchive as it is, seekable
// (zip, 7z), with every filter for it to try.
void attachSource(archive* a, ArchiveReader::Source& source, bool inflateHere)
{
    source.stream.reset();
    source.decoded = 0;
    source.iso = IsoVolumeCheck();
    source.stream = FilterChain::open(source.fd, ArchiveReader::readFile, [&source] { return source.stopAsked(); },
                                      inflateHere);
    archive_read_set_callback_data(a, &source);
    archive_read_set_read_callback(a, readBlock);
    archive_read_set_skip_callback(a, skipBytes);
    if (!source.stream) {
        archive_read_support_filter_all(a);
        archive_read_set_seek_callback(a, seekTo);
    }
}

} // namespace

ArchiveReader::ArchiveReader(const std::string& path, CancelTokenPtr token, ListProgress* listing)
    : source_(std::make_unique<Source>())
{
    source_->token = std::move(token);
    source_->listing = listing;
    source_->fd = openRegular(path);
    struct stat st {};
    source_->size = ::fstat(source_->fd, &st) == 0 ? st.st_size : 0;
    open(true);
}

void ArchiveReader::open(bool inflateHere)
{
    handle_ = archive_read_new();
    if (!handle_)
        throw SysError(QStringLiteral("libarchive"), 0);
    // Every format libarchive reads. The mtree option "checkfs" stays off: a
    // manifest posing as an archive must never pull local files into a listing.
    archive_read_support_format_all(handle_);
    attachSource(handle_, *source_, inflateHere);
    if (archive_read_open1(handle_) == ARCHIVE_OK)
        return;
    throwIfCancelled();
    // The first bytes only looked like gzip, or the stream is one libarchive
    // reads and the inflater does not: libarchive decides from the start. Not
    // after a failed checksum, which libarchive's own reader does not check,
    // nor after a failed read of the file.
    const FilterChain* chain = source_->stream.get();
    const bool refused = chain && chain->outermostInflated() && !chain->checksumFailed() && chain->errorCode() == 0;
    const QString message = QString::fromStdString(errorText(unreadableArchive()));
    archive_read_free(handle_);
    handle_ = nullptr;
    if (refused && ::lseek(source_->fd, 0, SEEK_SET) == 0) {
        open(false);
        return;
    }
    throw SysError(message, 0);
}

ArchiveReader::~ArchiveReader()
{
    if (handle_)
        archive_read_free(handle_);
}

void ArchiveReader::throwIfCancelled() const
{
    if (source_->stopAsked())
        throw CancelledError();
}

archive_entry* ArchiveReader::next()
{
    // After a fatal answer libarchive may hold freed state: nothing but the
    // final free reaches the archive object again.
    if (!fatal_.empty())
        throw SysError(QString::fromStdString(fatal_), 0);
    headerFailure_.clear();
    headerWarning_.clear();
    for (;;) {
        throwIfCancelled();
        archive_entry* entry = nullptr;
        const int result = readNextHeader(handle_, &entry);
        if (result == ARCHIVE_EOF) {
            finishStream();
            return nullptr;
        }
        if (result == ARCHIVE_FATAL || (result == ARCHIVE_FAILED && !entry))
            throwFatal();
        lastRetry_ = result == ARCHIVE_RETRY;
        if (result == ARCHIVE_FAILED) {
            // This member's header is lost; libarchive goes on with the next. A
            // reader that fails again and again at one place would loop for ever.
            const int64_t at = int64_t(archive_read_header_position(handle_));
            if (at != failedAt_)
                retries_ = 0;
            failedAt_ = at;
            if (++retries_ > maxRetries)
                throwFatal();
            headerFailure_ = errorText(Lang::text("Unreadable member header", "En-tête de membre illisible"));
            ++headers_;
            return entry;
        }
        // Warnings and retries still deliver a header to process, but a reader
        // that never gets past its retries (or its empty answers) would loop for ever.
        if (result == ARCHIVE_WARN) {
            headerWarning_ = detail();
            if (headerWarning_.empty())
                headerWarning_ = damagedArchive().toStdString();
            if (firstWarning_.empty())
                firstWarning_ = headerWarning_;
        }
        if (result == ARCHIVE_RETRY || !entry) {
            if (++retries_ > maxRetries)
                throwFatal();
        } else {
            retries_ = 0;
        }
        if (entry) {
            ++headers_;
            return entry;
        }
    }
}

void ArchiveReader::throwFatal()
{
    throwIfCancelled();
    readOnAfterDamage();
    fatal_ = errorText(cannotReadOn(), damagedArchive());
    throw SysError(QString::fromStdString(fatal_), 0);
}

int64_t ArchiveReader::read(void* buffer, size_t size)
{
    if (!fatal_.empty() || !headerFailure_.empty())
        return ARCHIVE_FATAL;
    const int64_t n = int64_t(readData(handle_, buffer, size));
    if (n < 0) {
        throwIfCancelled();
        if (n == ARCHIVE_FATAL) {
            const std::string text = errorText(cannotReadOn(), damagedArchive());
            readOnAfterDamage();
            // The stream's own failure, when reading on found one, is the cause.
            fatal_ = source_->stream && source_->stream->failed() ? errorText(cannotReadOn(), damagedArchive()) : text;
        }
    }
    return n;
}

std::string ArchiveReader::skip()
{
    if (!fatal_.empty())
        throw SysError(QString::fromStdString(fatal_), 0);
    // A retry answer or a failed header delivers no data to pass over.
    if (lastRetry_ || !headerFailure_.empty())
        return {};
    const int result = skipData(handle_);
    if (result == ARCHIVE_FATAL)
        // libarchive answers the next header call with a plain end of archive
        // after a fatal skip: a cut archive must not read as complete.
        throwFatal();
    throwIfCancelled();
    return result < ARCHIVE_OK ? errorText(unreadableData()) : std::string();
}

// The archive's end can come before the compressed stream's: a tar ends with
// blocks of zeros and is padded after them, and the stream's check (a gzip
// trailer, a bzip2 CRC, an xz block's check) comes after that. The rest is
// read and checked here, its stop checked per block, so an archive whose
// stream fails there is not read as sound.
void ArchiveReader::finishStream()
{
    if (!source_->stream || streamFinished_)
        return;
    streamFinished_ = true;
    if (!readStreamToEnd()) {
        streamEndFailed_ = true;
        throwFatal();
    }
}

bool ArchiveReader::readStreamToEnd()
{
    for (;;) {
        throwIfCancelled();
        const void* block = nullptr;
        const ssize_t n = source_->stream->read(&block);
        if (n == 0)
            return true;
        if (n < 0) {
            throwIfCancelled();
            return false;
        }
        source_->decoded += n;
    }
}

// A tar header broken by the stream's damage is found before the check that
// would tell: files written before it are sound only if the stream is.
void ArchiveReader::readOnAfterDamage()
{
    if (!source_->stream || streamFinished_ || source_->stream->failed())
        return;
    streamFinished_ = true;
    readStreamToEnd();
}

std::string ArchiveReader::detail() const
{
    if (source_->stream && source_->stream->failed())
        return source_->stream->message();
    const char* text = handle_ ? archive_error_string(handle_) : nullptr;
    return text ? std::string(text) : std::string();
}

std::string ArchiveReader::errorText(const QString& own, const QString& alone) const
{
    const std::string words = detail();
    if (words.empty())
        return (alone.isEmpty() ? own : alone).toStdString();
    return (own + Lang::text(": ", " : ")).toStdString() + words;
}

QString ArchiveReader::damagedArchive()
{
    return Lang::text("Damaged archive", "Archive abîmée");
}

QString ArchiveReader::unreadableArchive()
{
    return Lang::text("Unreadable archive", "Archive illisible");
}

QString ArchiveReader::cannotReadOn()
{
    return Lang::text("The archive cannot be read further", "L'archive ne peut pas être lue plus loin");
}

QString ArchiveReader::unreadableData()
{
    return Lang::text("Unreadable member data", "Données du membre illisibles");
}

DecodedStream::Damage ArchiveReader::streamDamage() const
{
    return source_->stream ? source_->stream->damage() : DecodedStream::Damage::none;
}

int64_t ArchiveReader::verified() const
{
    return source_->stream ? source_->stream->verified() : INT64_MAX;
}

int64_t ArchiveReader::decoded() const
{
    return source_->decoded;
}

int64_t ArchiveReader::consumed() const
{
    return handle_ ? int64_t(archive_filter_bytes(handle_, 0)) : 0;
}

int ArchiveReader::fd() const
{
    return source_->fd;
}

bool ArchiveReader::isZip() const
{
    return (archive_format(handle_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

bool ArchiveReader::zeroTailImplied(archive_entry* entry) const
{
    // A plain ISO file's data is read whole or fails as truncated: only zisofs
    // data ends early, and only where its blocks imply zeros. A header that
    // came with a warning may have no data at all behind it (a file stored
    // before the folder that names it, in a stream that cannot go back): its
    // short data is a loss, never zeros.
    if (archive_entry_sparse_count(entry) > 0)
        return true;
    return headerWarning_.empty() && (archive_format(handle_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ISO9660;
}

std::optional<std::string> ArchiveReader::memberName(archive_entry* entry)
{
    // The bytes as the archive stores them. Only a name libarchive holds in no
    // byte form at all (a wide-character one) is asked for as UTF-8.
    std::optional<std::string> name;
    if (const char* raw = archive_entry_pathname(entry))
        name = raw;
    else if (const char* utf8 = archive_entry_pathname_utf8(entry))
        name = utf8;
    if (name && isZip() && name->find('/') != std::string::npos) {
        if (!zipRead_) {
            zipRead_ = true;
            zipFlags_ = std::make_unique<ZipNameFlags>(source_->fd);
        }
        if (!zipFlags_->empty())
            if (std::optional<std::string> stored = zipFlags_->storedName(headers_ - 1, *name))
                return stored;
    }
    return name;
}

bool ArchiveReader::linkCarriesData(archive_entry* entry) const
{
    const int format = archive_format(handle_) & ARCHIVE_FORMAT_BASE_MASK;
    return (format == ARCHIVE_FORMAT_CPIO || format == ARCHIVE_FORMAT_TAR) && archive_entry_size_is_set(entry)
           && archive_entry_size(entry) > 0;
}

std::optional<std::string> ArchiveReader::hardlinkName(archive_entry* entry)
{
    if (const char* raw = archive_entry_hardlink(entry))
        return std::string(raw);
    if (const char* utf8 = archive_entry_hardlink_utf8(entry))
        return std::string(utf8);
    return std::nullopt;
}

namespace {

// Whether `clean` would give the name back unchanged: no empty, "." or ".."
// component. Most stored names are, and keep their one buffer.
bool alreadyClean(std::string_view name)
{
    if (name.empty())
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace

std::optional<std::string> ArchiveReader::cleanName(archive_entry* entry)
{
    std::optional<std::string> name = memberName(entry);
    if (!name || alreadyClean(*name))
        return name;
    return Archives::clean(*name);
}

std::optional<std::string> ArchiveReader::cleanHardlink(archive_entry* entry)
{
    const std::optional<std::string> target = hardlinkName(entry);
    if (!target)
        return std::nullopt;
    return Archives::clean(*target);
}

ArchiveReader::Type ArchiveReader::type(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFLNK: return Type::symlink;
    case AE_IFIFO: return Type::fifo;
    case AE_IFCHR: return Type::characterDevice;
    case AE_IFBLK: return Type::blockDevice;
    case AE_IFSOCK: return Type::socket;
    default: return isFolder(entry) ? Type::folder : Type::file;
    }
}

bool ArchiveReader::isFolder(archive_entry* entry)
{
    if (archive_entry_filetype(entry) == AE_IFDIR)
        return true;
    const char* raw = archive_entry_pathname(entry);
    if (!raw)
        raw = archive_entry_pathname_utf8(entry);
    if (!raw || !*raw)
        return false;
    const std::string_view name(raw);
    return name.back() == '/';
}

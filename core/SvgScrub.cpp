/*
 * Turns a drawing into a cleaned copy in one pass. A gzip input is inflated first, then the XML is
 * pulled token by token from a reader and pushed to a writer, losing on the way the href
 * attributes that allowedReference turns down. The size bound is applied to the input, to the
 * inflated text and to the growing output. A failure at any of these stages gives no result at
 * all, not a partial document.
 */
#include "core/SvgScrub.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <zlib.h>

namespace SvgScrub {

namespace {

bool isGzip(const QByteArray& bytes) { return bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b; }

std::optional<QByteArray> inflateGzip(const QByteArray& packed, qsizetype maxBytes)
{
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    QByteArray out;
    char buffer[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const qsizetype got = qsizetype(sizeof buffer - stream.avail_out);
        // Checked before appending, so `out` stays within the bound and at most one 64 KiB buffer
        // is inflated beyond it. The error code only has to differ from Z_STREAM_END to be refused
        // below.
        if (out.size() + got > maxBytes) {
            status = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, got);
        if (status == Z_OK && got == 0 && stream.avail_in == 0)
            status = Z_BUF_ERROR; // cut short
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Bytes the image readers take for a raster picture. The SVG reader claims any
// data holding an XML mark near its start, whatever comes first, so such data
// is no raster picture here.
bool isRasterPicture(const QByteArray& bytes)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const bool raster = bytes.startsWith(png) || bytes.startsWith("\xff\xd8\xff") || bytes.startsWith("GIF87a")
                        || bytes.startsWith("GIF89a")
                        || (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
    if (!raster)
        return false;
    // A matching signature is not enough: "GIF89a" followed by "<svg" within the first 1024 bytes
    // is turned down.
    const QByteArray head = bytes.left(1024);
    for (const char* mark : {"<?xml", "<svg", "<!--", "<!DOCTYPE"})
        if (head.contains(mark))
            return false;
    return true;
}

} // namespace

// The match is exact: a value with a leading blank, such as " #id", or with "DATA" in capitals
// passes neither test and is refused.
bool allowedReference(QStringView element, QStringView value)
{
    // The renderer takes any value starting with "data" as inline data and
    // decodes what follows the last "base64,": the same is checked here.
    if (value.startsWith(u"data")) {
        // With "data:image/png;base64,AAAA" the index points at the "b", and skipping the 7
        // characters of "base64," leaves "AAAA" to decode.
        const qsizetype at = value.lastIndexOf(u"base64,");
        if (at < 0)
            return false;
        return isRasterPicture(QByteArray::fromBase64(value.mid(at + 7).toLatin1()));
    }
    // Inside the document; an <image> takes any other value for a file name.
    return value.startsWith(u'#') && element != u"image";
}

std::optional<QByteArray> clean(const QByteArray& document, qsizetype maxBytes)
{
    if (document.size() > maxBytes)
        return std::nullopt;
    QByteArray text = document;
    if (isGzip(document)) {
        std::optional<QByteArray> inflated = inflateGzip(document, maxBytes);
        if (!inflated)
            return std::nullopt;
        text = std::move(*inflated);
    }
    QXmlStreamReader reader(text);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    bool rootSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            rootSeen = true;
            writer.writeStartElement(reader.qualifiedName().toString());
            // The reader reports namespace declarations apart from the attributes. Without this
            // copy a prefix such as xlink would be undeclared in the output.
            for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations()) {
                if (ns.prefix().isEmpty())
                    writer.writeDefaultNamespace(ns.namespaceUri().toString());
                else
                    writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
            }
            const QStringView element = reader.name();
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                // The local name is compared, so both "href" and "xlink:href" are tested.
                if (attribute.name() == u"href" && !allowedReference(element, attribute.value()))
                    continue;
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        // The reader hands over resolved text and the writer escapes it again: "&amp;" arrives as
        // "&" and leaves as "&amp;".
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        default: // the document type, entity references, comments, processing instructions
            break;
        }
        // Expanded entities and escaping can make the output longer than the input, so it is
        // measured after each token.
        if (out.size() > maxBytes)
            return std::nullopt;
    }
    // The loop also ends on a parse error, so only this test tells a finished document from a
    // broken one.
    if (reader.hasError() || !rootSeen)
        return std::nullopt;
    writer.writeEndDocument();
    return out;
}

} // namespace SvgScrub

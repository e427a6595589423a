// Drawings handed to the SVG renderer name nothing outside themselves.
#include "core/SvgScrub.h"

#include <QBuffer>
#include <QImage>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// The opening tag shared by the documents below, which add their own body and closing tag. It
// binds the xlink prefix that most cases use.
const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";

// A real encoded picture of 2 by 2 pixels, so that the embedded PNG case holds more than a
// signature.
QByteArray pngData()
{
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    dot.save(&png, "PNG");
    return png.data();
}

// Every href left in a cleaned document.
QStringList hrefs(const QByteArray& document)
{
    // name() leaves out the prefix, so xlink:href, l:href and a bare href are all collected. An
    // entry reads element=value, such as use=#a. The loop also ends at a parse error, keeping what
    // was found before it.
    QStringList out;
    QXmlStreamReader reader(document);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute& a : reader.attributes())
                if (a.name() == u"href")
                    out << reader.name().toString() + QLatin1Char('=') + a.value().toString();
    return out;
}

QByteArray gzip(const QByteArray& text)
{
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own header.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
    // complete the stream without a loop.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(text.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer down to the bytes really written.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

TEST(SvgScrub, OnlyInsideReferencesAndEmbeddedRasterPicturesStay)
{
    const QByteArray png = "data:image/png;base64," + pngData().toBase64();
    const QByteArray svgInside = "data:image/svg+xml;base64," + (head + "<image xlink:href=\"/tmp/x\"/></svg>").toBase64();
    // The eight signature bytes are followed by a drawing, so a check of the declared type or of
    // the first bytes alone would let it through.
    const QByteArray pngThenSvg =
        "data:image/png;base64," + (QByteArray("\x89PNG\r\n\x1a\n", 8) + head + "</svg>").toBase64();
    const struct {
        const char* name;
        QByteArray body;
        // The references expected to remain, in the form hrefs() gives them; an empty list means
        // that each one must be gone while the document itself is still accepted.
        QStringList kept;
    } cases[] = {
        {"a file by its path", "<image xlink:href=\"/tmp/fifo\"/>", {}},
        {"a relative name", "<image xlink:href=\"self.svg\"/>", {}},
        {"an address", "<image xlink:href=\"http://example.org/a.png\"/>", {}},
        {"an inside name on a picture is a file name", "<image xlink:href=\"#a\"/>", {}},
        {"an embedded PNG", "<image xlink:href=\"" + png + "\"/>", {"image=" + QString::fromLatin1(png)}},
        {"an embedded drawing", "<image xlink:href=\"" + svgInside + "\"/>", {}},
        {"a drawing behind a PNG signature", "<image xlink:href=\"" + pngThenSvg + "\"/>", {}},
        {"data without base64", "<image xlink:href=\"data:/tmp/fifo\"/>", {}},
        {"an inside reference", "<rect id=\"a\"/><use xlink:href=\"#a\"/>", {"use=#a"}},
        {"a link out", "<a xlink:href=\"file:///etc/passwd\"><rect/></a>", {}},
        {"an unprefixed href", "<image href=\"/tmp/fifo\"/>", {}},
        {"another prefix", "<image xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"/tmp/fifo\"/>", {}},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> clean = SvgScrub::clean(head + c.body + "</svg>");
        ASSERT_TRUE(clean.has_value()) << c.name;
        EXPECT_EQ(hrefs(*clean), c.kept) << c.name;
        // Cleaning again changes nothing.
        EXPECT_EQ(SvgScrub::clean(*clean), clean) << c.name;
    }
}

TEST(SvgScrub, EntitiesDocumentTypesAndCompressedDrawingsAreSeenThrough)
{
    // A name spelled through an entity is caught once expanded; the document
    // type does not reach the renderer.
    const QByteArray entity = "<!DOCTYPE svg [<!ENTITY e \"/tmp/fifo\">]>" + head
                              + "<image xlink:href=\"&e;\"/><text>&e;</text></svg>";
    // The entity's value is expanded in the attribute and in the text. The attribute then goes as
    // any file path would, while the text keeps the expanded characters and no longer needs the
    // declaration.
    const std::optional<QByteArray> clean = SvgScrub::clean(entity);
    ASSERT_TRUE(clean);
    EXPECT_TRUE(hrefs(*clean).isEmpty());
    EXPECT_FALSE(clean->contains("DOCTYPE"));
    EXPECT_TRUE(clean->contains("<text>/tmp/fifo</text>"));

    // A compressed drawing is inflated and cleaned; one that inflates past the
    // limit, or is cut short, or is not XML, is refused.
    const std::optional<QByteArray> inflated = SvgScrub::clean(gzip(head + "<image xlink:href=\"/x\"/></svg>"));
    ASSERT_TRUE(inflated);
    EXPECT_TRUE(inflated->contains("<image/>"));
    // 4 MiB of spaces shrink to a small input, but inflate to four times the 1 MiB limit given in
    // the next call.
    const QByteArray bomb = gzip(head + QByteArray(4 << 20, ' ') + "</svg>");
    EXPECT_FALSE(SvgScrub::clean(bomb, 1 << 20));
    // Half of the compressed bytes, so the gzip stream breaks off before its end.
    EXPECT_FALSE(SvgScrub::clean(bomb.left(bomb.size() / 2)));
    // The tag is never finished, so the parser runs out of input inside it.
    EXPECT_FALSE(SvgScrub::clean(head + "<image"));
    EXPECT_FALSE(SvgScrub::clean("plain text"));
}

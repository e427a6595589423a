// tarvelo-decode: decodes the files Tarvelo only looks at, one request at a
// time, for platform/DecodeHelper. It is started with "--serve" and its
// channel on standard input and output.
#include "core/Lang.h"
#include "pane/PreviewLoader.h"
#include "platform/DecodeHelper.h"
#include "tools/MediaInfo.h"
#include "viewer/ImageDecode.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QBuffer>
#include <cstring>
#include <malloc.h>

namespace {

// Everything a decoder loads once (image plugins, fonts, the PDF library) is
// loaded before the first request, so that a request's memory allowance is
// spent on its file alone.
void warmUp()
{
    (void)QImageReader::supportedImageFormats();
    QImage canvas(16, 16, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawText(0, 12, QStringLiteral("Aa"));
    painter.end();
    static const char pdf[] =
        "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n";
    QBuffer buffer;
    buffer.setData(pdf, qsizetype(std::strlen(pdf)));
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.pageCount() > 0)
        (void)document.render(0, QSize(10, 10));
    document.close();
}

DecodeHelper::Reply work(const DecodeHelper::Request& request)
{
    Lang::useLanguageOf(request.english);
    DecodeHelper::Reply reply;
    switch (request.job) {
    case DecodeHelper::Job::preview: {
        const CancelToken never;
        PreviewRequest preview;
        preview.path = request.path;
        preview.box = request.box;
        const PreviewContent content = PreviewLoader::loadHere(preview, never);
        if (content.kind == PreviewContent::Kind::image)
            reply.image = content.image;
        reply.texts = content.details;
        break;
    }
    case DecodeHelper::Job::mediaDescription:
        reply.texts << MediaInfo::readHere(request.path);
        break;
    case DecodeHelper::Job::viewerImage: {
        const ImageDecode::Result result = ImageDecode::decodeHere(request.path, request.box, request.pixelLimit);
        reply.image = result.pixels;
        reply.fullSize = result.fullSize;
        break;
    }
    }
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0)
        return 2;
    // One heap: every thread's arena would be address space reserved up front.
    mallopt(M_ARENA_MAX, 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    warmUp();
    return DecodeHelper::serve(work);
}

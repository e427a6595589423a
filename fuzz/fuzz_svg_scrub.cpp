// The drawing check over any document: what it lets through is well-formed,
// names nothing outside itself, carries no document type, and is left as it
// is by a second check.
#include "FuzzSupport.h"
#include "core/SvgScrub.h"

#include <QXmlStreamReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> clean = SvgScrub::clean(document, 1 << 20);
    if (!clean)
        return 0;
    QXmlStreamReader reader(*clean);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        FUZZ_CHECK(token != QXmlStreamReader::DTD && token != QXmlStreamReader::EntityReference);
        if (token == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                if (attribute.name() == u"href")
                    FUZZ_CHECK(SvgScrub::allowedReference(reader.name(), attribute.value()));
    }
    FUZZ_CHECK(!reader.hasError());
    FUZZ_CHECK(SvgScrub::clean(*clean, 1 << 20) == clean);
    return 0;
}

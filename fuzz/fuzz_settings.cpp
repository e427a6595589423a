// The settings reader over any file: a value read and written back reads back
// the same, so no setting changes its type or value by being saved.
#include "FuzzSupport.h"
#include "core/JsonSettingsFormat.h"

#include <QBuffer>

namespace {

QByteArray written(const QSettings::SettingsMap& map)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(JsonSettingsFormat::write(buffer, map));
    return out;
}

bool readBack(QByteArray data, QSettings::SettingsMap& map)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return JsonSettingsFormat::read(buffer, map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QSettings::SettingsMap first;
    if (!readBack(bytes(data, size), first))
        return 0;
    const QByteArray saved = written(first);
    QSettings::SettingsMap second;
    FUZZ_CHECK(readBack(saved, second));
    FUZZ_CHECK(second == first);
    FUZZ_CHECK(written(second) == saved);
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        FUZZ_CHECK(JsonSettingsFormat::normalized(it.value()) == it.value());
    return 0;
}

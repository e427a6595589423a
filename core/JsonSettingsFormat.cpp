/*
 * Converts settings between QSettings' in-memory map and JSON text on a device. Reading parses the
 * device into one object and turns its members into QVariants through fromJson; writing goes the
 * other way through toJson and prints an indented object. The two are not exact inverses, because
 * JSON has fewer types than QVariant, so normalized sends a value through both to show what a
 * later read will give. QSettings calls read and write itself once format has registered them.
 */
#include "core/JsonSettingsFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

QVariant fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // A number written as a whole that fits in 64 bits is read exactly: as a
        // double it would be rounded beyond 2^53 and saved back changed.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact;
        // JSON has one number type; whole numbers come back as integers so that
        // integer settings read as integers.
        const double d = value.toDouble();
        // The bound lies just under 2^53 (9007199254740992), below which a double holds whole
        // numbers exactly, so the cast loses nothing: 1e3 gives the integer 1000, while 0.5 stays
        // a double.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return qlonglong(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list << fromJson(element);
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
        // Kept as a null of its own, so that saving writes it back as null.
        return QVariant::fromValue(nullptr);
    default:
        return {};
    }
}

QJsonValue toJson(const QVariant& value)
{
    // An invalid value is written as null, which reads back as a valid variant holding nullptr,
    // not as an invalid one.
    if (!value.isValid())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return QJsonValue::Null;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return qint64(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        // JSON has no byte type: the bytes "abc" are written as "YWJj" and read back as that text,
        // so whoever wants the bytes must decode it.
        return QString::fromLatin1(value.toByteArray().toBase64());
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return value.toString();
    }
}

} // namespace

namespace JsonSettingsFormat {

bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    // An empty or blank file counts as a store without keys; the JSON parser would reject it.
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // An array at the root is refused like a syntax error, with nothing yet inserted in the map.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QVariant normalized(const QVariant& value)
{
    // An invalid value stays invalid here, since the round trip would turn it into a null.
    return value.isValid() ? fromJson(toJson(value)) : QVariant();
}

QSettings::Format format()
{
    // Registered once per process: each registration takes another of QSettings' few custom format
    // slots and returns a different format.
    static const QSettings::Format registered = QSettings::registerFormat(QStringLiteral("json"), read, write);
    return registered;
}

} // namespace JsonSettingsFormat

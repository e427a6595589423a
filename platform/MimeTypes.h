#pragma once

#include <QMimeType>
#include <QString>

// Content types by file name, from the shared MIME database.
namespace MimeTypes {

// The type for a file name, judged by its extension only (no disk access).
QMimeType forFileName(const QString& name);
// The type of a folder.
QMimeType folder();
// Icon theme names to try for a type, most specific first.
QStringList iconNames(const QMimeType& type);

bool isImage(const QString& name);
bool isVideo(const QString& name);
bool isAudio(const QString& name);

} // namespace MimeTypes

#pragma once

#include <QString>
#include <string>

// What the viewer can show or play, decided from a file name's extension alone:
// the file is never opened and need not exist. Safe on any thread.
namespace Media {

// An image the viewer can decode (Qt's image readers, HEIC through libheif, SVG).
bool isImage(const std::string& path);
// A sound or a video for the player.
bool isPlayable(const std::string& path);

// The extension of the last path component in lower case; empty when there is none
// (a name that only starts with a dot has none).
QString extension(const std::string& path);
// The MIME type name the classification uses for an extension ("" when unknown).
QString mimeForExtension(const QString& lowerExtension);

} // namespace Media

#pragma once

#include <QString>
#include <string>

// The readers behind the media descriptions. Each opens the path once, without
// blocking, and reads it only when it is a regular file; every failure gives
// the empty text.
namespace MediaRead {

// "W × H, date taken, camera model": the displayed size (the EXIF orientation
// applied), then the EXIF date of capture and camera model when present.
QString image(const std::string& path);
// "duration, W × H" for a video, "duration, N kb/s" for a sound; only local
// container formats are opened and nothing the file names is ever followed.
QString playable(const std::string& path);

// The container formats libavformat may open for a description.
const char* formatWhitelist();

} // namespace MediaRead

#pragma once

#include "platform/CancelToken.h"

#include <QStringList>
#include <string>

// Facts about an audio or video file for the preview card (duration, streams,
// picture size), read with libavformat from local files only, giving up after
// ten seconds or when the token is cancelled.
namespace MediaProbe {

QStringList describe(const std::string& path, const CancelToken& token);

} // namespace MediaProbe

/*
 * Builds error values from errno codes or the program's own texts, and picks the text to show for
 * a caught exception.
 */
#include "core/SysError.h"

#include "core/Lang.h"

#include <cstring>

SysError SysError::fromErrno(int errnoCode)
{
    // strerror_r's GNU form returns the text, possibly in a static buffer.
    char buffer[256];
    const char* text = strerror_r(errnoCode, buffer, sizeof buffer);
    return SysError(QString::fromLocal8Bit(text), errnoCode);
}

SysError SysError::own(const char* english, const char* french)
{
    return SysError(Lang::text(english, french), 0);
}

QString errorText(const std::exception& error)
{
    // The pointer cast gives null for other exception types instead of throwing, so they fall
    // through to what().
    if (auto* sys = dynamic_cast<const SysError*>(&error))
        return sys->message;
    return QString::fromLocal8Bit(error.what());
}

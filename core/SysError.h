#pragma once

#include "platform/CancelToken.h" // CancelledError, the other way long work ends

#include <QString>
#include <exception>
#include <string>

// The program's one error value for file-system failures. `message` is shown as
// it stands (never translated later); `code` is the errno of a failed system call
// or 0 for the program's own texts.
struct SysError : std::exception {
    QString message;
    int code = 0;

    SysError() = default;
    SysError(QString msg, int errnoCode) : message(std::move(msg)), code(errnoCode), utf8_(message.toStdString()) {}

    // A failed system call: the system's own text for the error number, unchanged.
    static SysError fromErrno(int errnoCode);
    // A condition the program detected itself, in the interface language.
    static SysError own(const char* english, const char* french);

    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::string utf8_;
};

// The text shown for any caught error: SysError's message, else the error's description.
QString errorText(const std::exception& error);

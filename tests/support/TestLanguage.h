#pragma once

#include "core/Lang.h"

// Switches the interface language for one scope and puts back the language that
// was in use at its end (French, the tests' own, unless an outer scope chose).
// A test may switch again inside the scope: the end restores all the same.
class ScopedLanguage {
public:
    explicit ScopedLanguage(bool english) : previous_(Lang::en()) { Lang::setForTesting(english); }
    ~ScopedLanguage() { Lang::setForTesting(previous_); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    bool previous_;
};

#pragma once

#include "core/Lang.h"

// Switches the interface language for one scope and restores French after it.
class ScopedLanguage {
public:
    explicit ScopedLanguage(bool english) { Lang::setForTesting(english); }
    ~ScopedLanguage() { Lang::setForTesting(false); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;
};

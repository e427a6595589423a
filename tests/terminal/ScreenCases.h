#pragma once

#include "terminal/TermScreen.h"

#include <functional>
#include <string>
#include <vector>

// One fixture of the screen-model tables: bytes fed into a fresh screen and
// what the screen must look like afterwards.
struct ScreenCase {
    const char* name;
    int rows;
    int cols;
    std::string input;
    // Rows from the top, trailing blanks trimmed; rows not listed must be blank.
    std::vector<std::string> rowsText;
    int x;  // expected cursor; -1 leaves it unchecked
    int y;
    std::string replies;                                   // every answer, concatenated
    std::function<void(const TermScreen&)> check = nullptr;  // further expectations
};

// Every table, so the chunking test can replay them all.
const std::vector<ScreenCase>& printingCases();
const std::vector<ScreenCase>& controlSequenceCases();
const std::vector<ScreenCase>& renditionAndReplyCases();
const std::vector<ScreenCase>& screenAndTitleCases();
const std::vector<ScreenCase>& markedSequenceCases();     // private prefixes and intermediate bytes
const std::vector<ScreenCase>& abandonedSequenceCases();  // ESC, CAN and SUB inside sequences and strings
const std::vector<ScreenCase>& wideCharacterCases();      // wide pairs and joined marks
const std::vector<ScreenCase>& pendingWrapCases();        // sequences that keep a wrap pending
std::vector<ScreenCase> allScreenCases();

// A row's text as UTF-8, trailing spaces removed.
std::string rowText(const TermScreen& screen, int row);
std::string lineText(const TermScreen& screen, const TermScreen::Line& line);

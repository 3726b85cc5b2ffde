#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The program's own version, and the creator texts ("Tolquin 2.0.6") that recordings made by this
// product carry.

// "Tolquin"
const std::string& ProductNameText();
// "2.0.6"
const std::string& ProgramVersionText();
// Printed beside the version in the banner: where and how this binary was built.
const std::string& BuildIdentifierText();

// The major and minor numbers of the version text, computed once on first use (thread-safe).
void GetProgramVersion(int& major, int& minor);
// Splits a version text at '.' and reads the first two parts as decimal numbers; both stay 0 when
// there are fewer than two parts.
void ParseProgramVersion(std::string_view text, int& major, int& minor);
// Recognises "Tolquin" + one separator character + a.b.c. False (outputs untouched) when the text
// is too short, does not begin with the product name or holds fewer than two '.' after it.
bool ParseCreatorVersion(std::string_view text, int& a, int& b, int& c);

// The play time of a count of 50 Hz frames: "00s", "01m00s", "01h00m01s".
std::string FormatFrameTime(uint64_t frames);

#pragma once

#include <cstdint>
#include <istream>
#include <string>

// Lookup in a decrypted settings file: records of two lines, a head line and
// an entry line "number;key;value", fields separated by ";".

// Results of the last FindIniEntry, overwritten by every lookup.
extern int32_t EntryNumber;
extern std::string EntryHead;
extern std::string EntryKey;
extern std::string EntryValue;

// Reads records from the start and stops at the first one whose head field
// equals head, whose key equals key or whose number equals number, leaving
// its fields in the results. Without a match the results are 0 and empty.
void FindIniEntry(const std::string& head, const std::string& key, int32_t number, std::istream& in);
// The same on the file at path; a file that does not open has no records.
void FindIniEntry(const std::string& head, const std::string& key, int32_t number, const std::string& path);

// Position of the n-th occurrence of c in line, counted from 0; of the last
// one when there are fewer, -1 when there is none.
int FindCharPos(const std::string& line, char c, int n);

// Copies length characters of line from start into target; length 0 means
// the rest of the line, a negative length leaves target empty.
void CopyPart(const std::string& line, int start, int length, std::string& target);

// Reads a number as atol does: blanks skipped, one sign, decimal digits up to
// the first other character, accumulated in 32-bit two's complement without
// an overflow check.
int32_t ReadNumber(const std::string& text);

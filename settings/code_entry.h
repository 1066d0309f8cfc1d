// A new entry of the code table in Settings.ini, as learning a button adds it: what a button's
// name may hold, and the two writes that add the entry.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

// The highest "Max": the table then has 32 767 entries and no room for another.
inline constexpr int16_t kHighestCodeMax = 32766;
// The most characters of a value that reading gives back (a longer entry would be cut).
inline constexpr size_t kEntryValueLimit = 254;

// Why name cannot be the name of a new button, as a sentence for the log; empty when it can. The
// name is taken as it is: blanks around it would be lost at the next reading, so the caller
// removes them first. Refused: an empty name; a line break or another control character (the file
// holds one entry a line); ":" (a button line ends the name there) and "="; a first character "1"
// (the matcher takes a current code that begins with "1" for a repeat signal, also after a match);
// a character without an ANSI code (Settings.ini is written in the ANSI code page); a name that
// leaves no room for a code in a value.
Text NameRefusal(const Text& name);

// The name without the blanks (space, tab) at its ends, as reading would give it back.
Text TrimmedName(const Text& name);

// How adding an entry went.
enum class EntryWrite {
  kWritten,      // both writes were done
  kEntryFailed,  // the first write failed: nothing changed
  kMaxFailed,    // the entry was written beyond Max, which could not be raised: the table is as before
};

// Adds "bits;name" to section "Codes" of fileName as entry max + 1: first that key, then "Max"
// raised to max + 1, so that a program stopped between the two writes leaves a table that reads as
// before (the key beyond Max is not read) and a later learn writes the same key again. max must be
// below kHighestCodeMax. Every other key and line stays (the platform's writer rewrites the file
// in its plain form, as it does for the placement).
EntryWrite AddCodeEntry(const Text& fileName, int16_t max, const Text& bits, const Text& name);

}  // namespace irdesk

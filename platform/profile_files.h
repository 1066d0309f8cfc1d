// Private-profile files (GetPrivateProfileStringA, WritePrivateProfileStringA and the section and
// key listings): Settings.ini's reader and writer, with the Windows semantics on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace irdesk {

class ProfileFiles {
 public:
  virtual ~ProfileFiles() = default;

  // Copies the value (or the default) into buffer, cut to size - 1 characters and NUL-ended;
  // returns the number of characters copied without the NUL.
  virtual uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                            char* buffer, uint32_t size, const char* fileName) = 0;
  // What GetPrivateProfileStringA copies for each of keys in section, with defaultValue and a
  // buffer of size characters (without the NUL), in the order of keys: the results of one call
  // per key, from one reading of the file, so that a table of many keys loads in a time that
  // grows with the file and not with the file times the keys. Never fails (what cannot be read
  // gives the default, as the single calls do).
  virtual std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                                      const char* defaultValue, uint32_t size,
                                                      const char* fileName) = 0;
  // A batch of reads (the reads of one step of the program, made with nothing else in between):
  // from BeginReadBatch to its EndReadBatch the reads of a file are answered from one reading of
  // it, taken by the batch's first read of that file (again after a write of it), however lately
  // the file changed. The first read of a batch, and every read outside one, sees every change
  // made before it began, also one within the time stamps' resolution; a change made while a
  // batch runs shows from the next batch on. Pairs nest: the outermost pair is the batch.
  virtual void BeginReadBatch() = 0;
  virtual void EndReadBatch() = 0;
  // Creates the file, section or key as needed and replaces an existing value. Non-zero on success.
  virtual int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                             const char* fileName) = 0;
  // Writes each key of entries (key, value) under section, in order: the file as the calls of
  // WritePrivateProfileStringA one after another leave it, with one rewrite of it where the
  // platform can (the placement's four keys at close). Non-zero when every write succeeded.
  virtual int32_t WriteProfileStrings(const char* section,
                                      const std::vector<std::pair<std::string, std::string>>& entries,
                                      const char* fileName) = 0;
  // Copies every entry of the first section of that name, "key=value" (or the line without "="),
  // each NUL-ended, with one more NUL after the last; ";" comment lines are left out. Returns the
  // number of characters copied without the last NUL: 0 when the file or section is missing or
  // empty; size - 2 when cut.
  virtual uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                             const char* fileName) = 0;
  // The names of the keys of the first section called section in fileName that have a value
  // (a line with "="), in file order, each once (the first of equal names, letter case aside);
  // comment lines (";" first) are not keys. Empty when the file or section is missing. (Windows:
  // GetPrivateProfileStringA's listing of a section's keys.)
  virtual std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) = 0;
  // The names of the sections of fileName in file order, each once (the first of names equal
  // letter case aside), each as ProfileKeyNames and the reads take it: blanks around it do not
  // count, and the lines before the first section and a "[]" section have no name to list. Empty
  // when the file is missing. Only the names that begin with prefix (ASCII letter case aside)
  // when it is not empty: a file may hold hundreds of thousands of sections, and a caller looks
  // for the few of one kind. (Windows: GetPrivateProfileSectionNamesA.)
  virtual std::vector<std::string> ProfileSectionNames(const char* fileName, std::string_view prefix) = 0;
  // Lets go of what is held to answer later reads quickly (a file parsed whole): for a caller that
  // has read what it needs, so that a large file's parse is not kept for reads that may never
  // come. The next read reads the file again and answers the same.
  virtual void ForgetParsedFiles() = 0;
};

}  // namespace irdesk

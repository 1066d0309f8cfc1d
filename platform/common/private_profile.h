// The private-profile ("ini") format with the results of GetPrivateProfileStringA and
// WritePrivateProfileStringA, on file contents held in memory. The Linux backend runs it on real
// files (with an atomic rewrite), the sim on its in-memory files.
//
// The format as kernel32 reads it: lines end at any run of CR and LF; blanks (space, tab, VT, FF,
// Ctrl-Z) around a line, a section name, a key and a value do not count; a line "[name]" (up to
// its last "]") starts a section; "key=value" is an entry, split at the first "="; a line without
// "=" (a ";" comment, for example) is an entry without a value. Lines before the first heading
// belong to the section "". Section and key names match without regard to ASCII letter case, and
// only the first section of a name and the first entry of a key in it count. Contents are bytes
// in the ANSI code page (Windows-1252), and a NUL ends the name or value it stands in; a file that
// starts with a byte-order mark (UTF-16 LE or BE, UTF-8) is Unicode text, read and rewritten in
// its own encoding, its characters without a Windows-1252 byte read as "?" (a broken UTF-8
// sequence is one such character, as kernel32 decodes it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace irdesk {

// contents is the file's bytes, or nullopt when there is no file. Copies the value of key in
// section into buffer, or defaultValue (null counts as "", trailing spaces removed) when the file,
// section or key is missing or the key's line has no "=". One pair of matching quotes (" or ')
// around the text is removed. The copy is cut to size - 1 bytes and NUL-ended; returns the number
// of bytes copied without the NUL (0 and no write when size is 0). A null section or key (the
// listings of names) is not supported: it gives an empty list (two NULs) and 0.
uint32_t ProfileGetString(const std::optional<std::string>& contents, const char* section, const char* key,
                          const char* defaultValue, char* buffer, uint32_t size);

// A file's contents parsed once, for many reads: GetString gives what ProfileGetString gives on
// the same contents with the same arguments, in a time that does not grow with the file; a
// section's listing and key names take the time of that section's lines, the section names that
// of the sections (so that reading every section of a file reads the file once). It is
// made in a time linear in the file's size and takes at most about four times that size: the
// text (decoded, for a Unicode file), 12 bytes for each section that counts and hash tables of
// about 5 bytes for each line. Contents handed over as an rvalue are kept without a copy.
class ProfileIndex {
 public:
  explicit ProfileIndex(const std::optional<std::string>& contents);
  explicit ProfileIndex(std::optional<std::string>&& contents);
  ~ProfileIndex();
  ProfileIndex(ProfileIndex&&) noexcept;
  ProfileIndex& operator=(ProfileIndex&&) noexcept;

  uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* buffer, uint32_t size) const;
  // GetString of each key into a buffer of size bytes, as the values' texts.
  std::vector<std::string> GetStrings(const char* section, const std::vector<std::string>& keys,
                                      const char* defaultValue, uint32_t size) const;
  // What ProfileGetSection and ProfileKeyNames give for the same contents.
  uint32_t GetSection(const char* section, char* buffer, uint32_t size) const;
  std::vector<std::string> KeyNames(const char* section) const;
  // What ProfileSectionNames gives for the same contents.
  std::vector<std::string> SectionNames(std::string_view prefix = {}) const;
  // The contents the index was made of, so that it can stand for the same bytes read again; null
  // for no file, and for a Unicode file, whose text the index keeps decoded instead.
  const std::string* Bytes() const;

 private:
  std::string SectionEntries(const char* section) const;

  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// One section as GetPrivateProfileSectionA lists it (the bytes it copied, without the final NUL:
// entries "name=value" or "name", each NUL-ended), for reading many keys of the section from one
// listing. For a key that Covers, GetString gives what GetPrivateProfileStringA gives for that key
// of the section in the same file (ANSI; the first entry of a name counts, one pair of quotes
// goes, the copy is cut to size - 1). The listing leaves comments (";" names) and lines without a
// name out, and names match in ASCII letter case only here, so it covers a key that is not
// empty, does not begin with ";" and holds ASCII characters only.
class ProfileListing {
 public:
  explicit ProfileListing(std::string_view listing);
  ~ProfileListing();

  bool Covers(const char* key) const;
  uint32_t GetString(const char* key, const char* defaultValue, char* buffer, uint32_t size) const;

 private:
  struct Names;
  std::unique_ptr<Names> names_;
};

// The entries of the first section of that name, as GetPrivateProfileSectionA gives them: each
// "key=value" (blanks around the key and before the value removed, quotes kept) or the line
// without "=", NUL-ended, and one more NUL after the last; ";" comment lines are left out. Cut to
// size bytes with two NULs at its end. Returns the bytes copied without the last NUL: 0 for a
// missing file or section, or a section without entries.
uint32_t ProfileGetSection(const std::optional<std::string>& contents, const char* section, char* buffer,
                           uint32_t size);

// The file's new contents after writing value under section and key. The first section of that
// name (created at the end of the file when missing, named without its leading blanks) gets the
// entry: an existing one has its value replaced, a missing one is added at the section's end;
// leading blanks of the value are dropped. A null value deletes the key: its first entry in the
// first section of that name that holds it (a later section of the name, where the first has no
// such key; a "[]" heading makes a second section ""). A null key deletes the section.
// A change rebuilds the file as kernel32 does: every section and entry stays, in its order, with
// "[name]", "key=value" or the line without "=" as the whole line, CR LF after each, blank lines
// and a "[]" heading dropped, and an entry "=value" dropped where the entry before it in its
// section has no name either (of "=1", "=2" only "=1" stays). When nothing changes (the value is already the same, or
// there is nothing to delete) the result equals the contents, byte for byte (empty when there was no file): the caller
// then need not write at all. A null section changes nothing.
std::string ProfileWriteString(const std::optional<std::string>& contents, const char* section, const char* key,
                               const char* value);

// ProfileWriteString's new contents, or nullopt when nothing changes (no copy of the contents is
// made then). The write takes the contents and the new contents and little more: no list of the
// file's lines is built.
std::optional<std::string> ProfileRewrite(const std::optional<std::string>& contents, const char* section,
                                          const char* key, const char* value);

// The entries written one after another under section: what ProfileRewrite of each key and value
// in turn gives, or nullopt when nothing changes. Where the writes cannot change how the file
// reads between them (distinct plain keys and values; no heading or entry that a rebuild drops,
// joins or renames) one walk finds every change and one more makes the new file, for any number
// of keys in the time of one write; otherwise the writes are made in turn, on text decoded once.
using ProfileEntries = std::vector<std::pair<std::string, std::string>>;  // key, value
std::optional<std::string> ProfileRewriteEntries(const std::optional<std::string>& contents, const char* section,
                                                 const ProfileEntries& entries);

// The names of the keys with a value ("key=value" entries) of the first section called section, in
// file order, each once (the first of names that match without regard to letter case), as
// kernel32 lists the keys of a section; comment lines (";" first) are no keys. Empty when there is
// no file or no such section, or section is null. Names of a Unicode file come in Windows-1252
// ("?" for a character without a byte).
std::vector<std::string> ProfileKeyNames(const std::optional<std::string>& contents, const char* section);

// The names of the sections, in file order, each once (the first of names that match without
// regard to ASCII letter case), as GetPrivateProfileSectionNamesA lists them: the names that the
// lookups of a section compare, blanks around them gone and cut at a NUL, so that each is the
// name of the section that ProfileKeyNames and the reads take. The lines before the first
// heading and a "[]" heading name no section. Empty when there is no file. Names of a Unicode
// file come in Windows-1252 ("?" for a character without a byte). Only the names that begin with
// prefix (ASCII letter case aside) when it is not empty.
std::vector<std::string> ProfileSectionNames(const std::optional<std::string>& contents, std::string_view prefix = {});

}  // namespace irdesk

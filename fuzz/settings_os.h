// What the fuzz targets run the settings code on: the three concerns that a read or write of
// Settings.ini reaches (the code page, the profile calls, the program's folder), each a fake that
// costs nothing beside the production code it hands the work to, and the sim's fakes for every
// other concern, built once per process. The sim's world records every call with its arguments
// and copies a file at every read, which costs more than the code under test; these fakes do
// neither.
//
// A target builds one SettingsOs for the whole run (a static), sets the file's contents per input
// (SetContents) and ends the input with EndInput.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/cp1252.h"
#include "platform/common/private_profile.h"
#include "platform/os.h"
#include "platform/sim/sim_os.h"

namespace irdesk::fuzz {

[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The program's folder, as the sim names it, and no folder of the user's (as on Windows): the
// settings file is the one beside the program, without a look at the folder.
class ProgramFolderOnly final : public UserFolders {
 public:
  Text ProgramFolder() override { return sim::kProgramFolder; }
  char16_t PathSeparator() override { return u'\\'; }
  Text UserConfigFolder() override { return {}; }
  bool FileExistsOrCanBeCreated(const Text&) override { Broken("a folder check"); }
  bool CreateFolder(const Text&) override { Broken("a folder created"); }
  Text AbsolutePath(const Text&) override { Broken("a path made absolute"); }
  WriteProblem WriteProblemOf(const Text&) override { Broken("a write problem asked for"); }
};

// Settings.ini in memory: the profile calls on its contents through the production reader and
// writer (platform/common/private_profile.h). Every read reads a parse of it that is kept until
// the file changes, as the Linux backend does, so that the reads of one input cost one parse (the
// settings reader's target checks that a parse reads as a scan of the file does). A write that changes
// nothing leaves a missing file missing, as there too. A call that names any other file is a
// fault of the target.
class SettingsFile final : public ProfileFiles {
 public:
  explicit SettingsFile(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  const std::optional<std::string>& Contents() const { return contents_; }
  void SetContents(std::optional<std::string> contents) {
    contents_ = std::move(contents);
    index_.reset();
  }

  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override {
    return Index(fileName).GetString(section, key, defaultValue, buffer, size);
  }
  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override {
    return Index(fileName).GetStrings(section, keys, defaultValue, size);
  }
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override {
    // The rewrite, not the write that returns the file: a write that changes nothing copies nothing.
    std::optional<std::string> updated = ProfileRewrite(ContentsOf(fileName), section, key, value);
    if (updated && (contents_ ? *contents_ != *updated : !updated->empty())) SetContents(std::move(updated));
    return 1;
  }
  int32_t WriteProfileStrings(const char* section, const std::vector<std::pair<std::string, std::string>>& entries,
                              const char* fileName) override {
    std::optional<std::string> updated = ProfileRewriteEntries(ContentsOf(fileName), section, entries);
    if (updated && (contents_ ? *contents_ != *updated : !updated->empty())) SetContents(std::move(updated));
    return 1;
  }
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override {
    return Index(fileName).GetSection(section, buffer, size);
  }
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override {
    return Index(fileName).KeyNames(section);
  }
  std::vector<std::string> ProfileSectionNames(const char* fileName, std::string_view prefix) override {
    return Index(fileName).SectionNames(prefix);
  }
  void ForgetParsedFiles() override { index_.reset(); }
  // Every read answers from the parse kept until the contents change: a batch adds nothing.
  void BeginReadBatch() override {}
  void EndReadBatch() override {}

 private:
  const ProfileIndex& Index(const char* fileName) {
    if (!index_) index_.emplace(ContentsOf(fileName));
    return *index_;
  }
  const std::optional<std::string>& ContentsOf(const char* fileName) const {
    if (fileName == nullptr || name_ != fileName) Broken("a profile call for another file");
    return contents_;
  }

  std::string name_;
  std::optional<std::string> contents_;  // nullopt: no file
  std::optional<ProfileIndex> index_;    // of contents_, once a read has asked for it
};

// Os() for the settings code. programs, when given, replaces the sim's (a target that needs one
// answer of it passes a fake of its own).
class SettingsOs {
 public:
  explicit SettingsOs(OtherPrograms* programs = nullptr)
      : services_(text, profiles, folders, others_.instance, others_.kernel, others_.window, others_.hooks,
                  others_.sockets, others_.files, programs != nullptr ? *programs : others_.programs),
        use_(services_) {}

  // The settings file's name as LocateSettings gives it with these folders, in the code page.
  static std::string FileName() { return "C:\\irdesk\\Settings.ini"; }

  Cp1252Codec text;
  SettingsFile profiles{FileName()};
  ProgramFolderOnly folders;

  // An input that reached a concern of the sim's has found a call the target does not expect.
  void NothingElseReached() const {
    if (!others_.calls.empty()) Broken("a call of a concern that the target does not fake");
  }
  // NothingElseReached, and the file and its parse go, so that the input's memory is freed within
  // its run: libFuzzer runs an input again (and looks for a leak) whenever it ends holding more
  // allocations than it began with.
  void EndInput() {
    NothingElseReached();
    profiles.SetContents(std::nullopt);
  }

 private:
  sim::SimOs others_;
  OsServices services_;
  ScopedOs use_;
};

}  // namespace irdesk::fuzz

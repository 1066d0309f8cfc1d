// Whole-file reads and atomic replacement, for the private-profile calls: the settings file is
// read only when it is a regular file of a sane size, the parsed contents are kept for as long as
// the file is unchanged, and a rewrite replaces it atomically. Also the folders that a settings
// file may lie in.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/common/private_profile.h"
#include "platform/os.h"

namespace irdesk::linux_backend {

// A settings file larger than this is not read (nor rewritten): no private-profile file comes
// near it, and reading a runaway file whole would take the program's memory. The same bound as
// ReadFileBytes', which reads the settings file through ReadProfileFile.
constexpr int64_t kProfileFileLimit = static_cast<int64_t>(kWholeFileLimit);

// The file's bytes, or nullopt when it does not exist or cannot be read; *missing (when given)
// tells the first from the second.
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing = nullptr);

// A file's identity and last change as stat gives them: equal values mean the same file, not
// changed since (but see ProfileCache for changes within the file system's clock step).
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileVersion Of(const struct stat& info);
  bool operator==(const FileVersion& other) const;
};

// What reading a settings file found.
struct ProfileFileRead {
  enum class Outcome {
    kRead,     // contents holds the bytes
    kMissing,  // no such file
    kRefused,  // not a regular file, or larger than kProfileFileLimit; message says which
    kFailed,   // there but not readable (permissions, an I/O error)
  };
  Outcome outcome = Outcome::kMissing;
  std::optional<std::string> contents;
  FileVersion version;  // of the file read (kRead) or refused (kRefused)
  bool steady = false;  // kRead: the file did not change while it was read
  bool same = false;    // kRead: the file holds exactly the bytes known (contents is empty then)
  std::string message;  // kRefused: what is wrong with the file, for the user
};

// Reads the settings file at path. Only a regular file is read (a link to one is followed); the
// open never blocks (a FIFO or a device is refused before it is opened, and the open itself does
// not wait), and a file beyond kProfileFileLimit is refused, also one that grows past it while it
// is read. With known, bytes that are those of known are compared rather than copied: a file that
// holds exactly them is read as same, without a copy.
ProfileFileRead ReadProfileFile(const std::string& path, const std::string* known = nullptr);

// The parsed contents of the settings file last read, kept while its FileVersion stays the same,
// so that many reads of one file parse it once. Every lookup checks the file's version first
// (one stat), so a change of the file is always seen: a rename over it (a new inode), a write in
// place (size and times). A version the clock cannot tell from a later change (the file changed
// less than kSettleSeconds before it was read, or while it was read) is not kept: until then the
// file is read anew for every lookup, and parsed again only when its bytes differ from the ones
// parsed. A refused file reads as no file, and is reported on standard error once per version
// (ReportRefusal). Every read of the file goes through it: the key reads, the section listings
// and the key names.
//
// A batch of reads (BeginBatch to EndBatch) is answered from the batch's first reading of the
// file, without the check: a file younger than kSettleSeconds is then read and parsed once per
// batch, not once per read. Sound because a batch is the reads of one step of the program with
// nothing else between them (start-up's, a reload's, a learn step's), so its reads see the file
// as it was at one moment, as if they had all been made then; the next batch's first read checks
// as every read outside a batch does, so a change made between two batches (also within a clock
// step, also of the same size) is seen by the next one, and a change made during one is seen by
// the settings watch, whose reload then reads the file anew. A write drops the batch's reading
// (the next read takes the file as written), and so does a reading that the file changed under.
class ProfileCache {
 public:
  // Time stamps of a change may lag the change by the file system's clock step (2 s on FAT).
  static constexpr int kSettleSeconds = 2;

  // The contents of the file at path (a missing, unreadable or refused file as no file). Only one
  // file's index is held at a time.
  const ProfileIndex& Index(const std::string& path);
  // Forgets what was read; every write calls it.
  void Drop();
  // The batch of reads that Index answers from one reading of the file; pairs nest.
  void BeginBatch() { ++batchDepth_; }
  void EndBatch();
  // How many times the file has been read, and how many of those readings parsed it (the bytes
  // differed from the ones parsed before): figures for tests and benchmarks.
  uint64_t Readings() const { return readings_; }
  uint64_t Parses() const { return parses_; }
  // Says on standard error that the refused file is not read (writing false) or not written
  // (writing true): once for each file version, however many reads or writes meet it.
  void ReportRefusal(const std::string& path, const ProfileFileRead& refused, bool writing);

 private:
  std::string path_;
  FileVersion version_;
  bool kept_ = false;
  int batchDepth_ = 0;
  bool batchRead_ = false;  // index_ is the running batch's reading of path_
  uint64_t readings_ = 0;
  uint64_t parses_ = 0;
  ProfileIndex index_{std::nullopt};
  std::string refusedPath_[2];  // by writing
  FileVersion refusedVersion_[2];
};

// Replaces the file's contents so that a reader sees either the old or the new bytes, never a
// part: writes the temporary file ".<name>.irdesk-tmp" in the same folder, flushes it to disk and
// renames it over the file. This user's writers of a folder take turns (a lock file of this user
// in the per-user folder, named for the folder; without a per-user folder, a lock on the folder),
// so that name is one writer's at a time, and a temporary file left by a writer that was killed
// is replaced by the next write: none pile up. A link is followed (the link stays, the file it
// leads to is replaced) only when every link on the way is this user's or root's and the file it
// leads to is this user's own; otherwise nothing is written and refusal (when given) says why,
// for the user. The mode of an existing file is kept, a new one gets 0666 less the umask. A
// target that exists but is no regular file is not replaced. False (and the file untouched) on
// failure.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents, std::string* refusal = nullptr);

// The folder for a user's settings: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config when HOME is one; empty when neither is.
std::string ConfigHome();

// Whether the file exists, or its folder exists and this user may write and enter it.
bool FileExistsOrCanBeCreated(const std::string& path);

// mkdir -p with mode 0700 for every folder it makes (the umask may not widen it). True when the
// path is a folder afterwards.
bool CreateFolders(const std::string& path);

// path when absolute, else the current folder, "/" and path; path when the current folder is
// unknown.
std::string AbsolutePath(const std::string& path);

}  // namespace irdesk::linux_backend

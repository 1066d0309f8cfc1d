// Whole files and file watches: the bytes of a file in one read, and a watch that tells from the
// message pump when a file may have changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace irdesk {

// The most of a file that ReadFileBytes reads.
constexpr size_t kWholeFileLimit = 64u << 20;

class WatchedFiles {
 public:
  virtual ~WatchedFiles() = default;

  // The bytes of the regular file at path (ANSI text, as file names are), into contents. False,
  // contents unchanged, when there is no such file, it is no regular file (a folder, a FIFO: never
  // waited on), it cannot be read (no access, locked by another program) or it is larger than
  // kWholeFileLimit.
  virtual bool ReadFileBytes(const Text& path, std::string& contents) = 0;
  // Watches the file at path: after it may have changed (written, replaced, created, removed, its
  // attributes changed), changed runs from the message processing, once for any number of
  // changes since the last run. Changes of other files of its folder may run it too. A wait whose
  // wake mask holds QS_POSTMESSAGE (0x08) wakes for it as for window input. Returns the watch, or
  // 0 when the folder cannot be watched.
  virtual uint32_t WatchFile(const Text& path, std::function<void()> changed) = 0;
  // Ends the watch; changed does not run afterwards. An unknown watch is ignored.
  virtual void StopWatchingFile(uint32_t watch) = 0;
};

}  // namespace irdesk

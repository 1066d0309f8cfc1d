#include "platform/win32/profile_files.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "platform/common/private_profile.h"

namespace irdesk::win32 {
namespace {

// The listing of section (as ProfileListing takes it), or nullopt when the listing cannot stand
// in for the per-key calls: a file that starts with a byte-order mark is Unicode, and kernel32's
// ANSI listing of it may show a name in a "best fit" spelling that a per-key call, which compares
// the names as Unicode, does not match; under a multi-byte code page a cut at size - 1 bytes
// falls differently. A file that cannot be opened to look is left to the per-key calls too.
std::optional<std::string> SectionListing(const char* section, const char* fileName, uint64_t& kernelReads) {
  CPINFO codePage = {};
  if (!GetCPInfo(CP_ACP, &codePage) || codePage.MaxCharSize != 1) return std::nullopt;
  constexpr DWORD kFirstSize = 1u << 16;
  constexpr DWORD kLargestSize = 1u << 28;
  DWORD firstSize = kFirstSize;
  HANDLE file = ::CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    unsigned char start[3] = {};
    DWORD got = 0;
    BOOL read = ::ReadFile(file, start, sizeof start, &got, nullptr);
    // The listing of an ANSI file is never longer than the file (a line end becomes one NUL).
    LARGE_INTEGER length = {};
    if (GetFileSizeEx(file, &length) && length.QuadPart + 16 > firstSize && length.QuadPart < kLargestSize) {
      firstSize = static_cast<DWORD>(length.QuadPart + 16);
    }
    ::CloseHandle(file);
    if (!read) return std::nullopt;
    const bool unicode =
        (got >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF))) ||
        (got == 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF);
    if (unicode) return std::nullopt;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  // A listing that fills the buffer (the count is its size less 2) may have been cut: try with
  // twice the room.
  for (DWORD size = firstSize; size <= kLargestSize; size *= 2) {
    std::string listing(size, '\0');
    ++kernelReads;
    const DWORD copied = ::GetPrivateProfileSectionA(section, listing.data(), size, fileName);
    if (copied < size - 2) {
      listing.resize(copied);
      return listing;
    }
  }
  return std::nullopt;
}

}  // namespace

uint32_t Win32ProfileFiles::GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                                     char* buffer, uint32_t size, const char* fileName) {
  if (key != nullptr && size > 0) {
    const ProfileListing* listing = BatchListing(section, fileName);
    if (listing != nullptr && listing->Covers(key)) return listing->GetString(key, defaultValue, buffer, size);
  }
  ++kernelReads_;
  return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, size, fileName);
}

const ProfileListing* Win32ProfileFiles::BatchListing(const char* section, const char* fileName) {
  if (batchDepth_ == 0 || section == nullptr || fileName == nullptr) return nullptr;
  const auto [at, added] = listings_.try_emplace({fileName, section});
  if (added) {
    if (std::optional<std::string> text = SectionListing(section, fileName, kernelReads_)) at->second.emplace(*text);
  }
  return at->second ? &*at->second : nullptr;
}

void Win32ProfileFiles::EndReadBatch() {
  if (batchDepth_ > 0 && --batchDepth_ == 0) listings_.clear();
}

std::vector<std::string> Win32ProfileFiles::ReadProfileStrings(const char* section,
                                                               const std::vector<std::string>& keys,
                                                               const char* defaultValue, uint32_t size,
                                                               const char* fileName) {
  // Outside a batch, a listing of this call's own.
  std::optional<ProfileListing> own;
  const ProfileListing* listing = nullptr;
  if (section != nullptr && fileName != nullptr && size > 0) {
    if (batchDepth_ > 0) {
      listing = BatchListing(section, fileName);
    } else if (std::optional<std::string> text = SectionListing(section, fileName, kernelReads_)) {
      listing = &own.emplace(*text);
    }
  }
  std::vector<std::string> values;
  values.reserve(keys.size());
  std::vector<char> buffer(size + 1);
  for (const std::string& key : keys) {
    const bool listed = listing != nullptr && listing->Covers(key.c_str());
    if (!listed) ++kernelReads_;
    const uint32_t copied =
        listed ? listing->GetString(key.c_str(), defaultValue, buffer.data(), size)
               : ::GetPrivateProfileStringA(section, key.c_str(), defaultValue, buffer.data(), size, fileName);
    values.emplace_back(buffer.data(), copied);
  }
  return values;
}

int32_t Win32ProfileFiles::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                                      const char* fileName) {
  listings_.clear();  // what the write changed is listed anew
  return Result(::WritePrivateProfileStringA(section, key, value, fileName));
}

int32_t Win32ProfileFiles::WriteProfileStrings(const char* section,
                                               const std::vector<std::pair<std::string, std::string>>& entries,
                                               const char* fileName) {
  for (const auto& [key, value] : entries) {
    if (WritePrivateProfileStringA(section, key.c_str(), value.c_str(), fileName) == 0) return 0;
  }
  return 1;
}

uint32_t Win32ProfileFiles::GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                                      const char* fileName) {
  ++kernelReads_;
  return ::GetPrivateProfileSectionA(section, buffer, size, fileName);
}

std::vector<std::string> Win32ProfileFiles::ProfileKeyNames(const char* section, const char* fileName) {
  std::vector<std::string> names;
  if (section == nullptr || fileName == nullptr) return names;
  std::vector<char> buffer(4096);
  DWORD copied = 0;
  for (;;) {
    ++kernelReads_;
    copied =
        ::GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()), fileName);
    // A listing that did not fit comes back as size - 2 characters.
    if (copied + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
    buffer.resize(buffer.size() * 4);
  }
  for (size_t at = 0; at < copied && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    if (name.empty() || name[0] == ';') continue;
    bool seen = false;
    for (const std::string& known : names) seen = seen || lstrcmpiA(known.c_str(), name.c_str()) == 0;
    if (!seen) names.push_back(name);
  }
  return names;
}

std::vector<std::string> Win32ProfileFiles::ProfileSectionNames(const char* fileName, std::string_view prefix) {
  std::vector<std::string> names;
  // A null file name would list win.ini's sections.
  if (fileName == nullptr) return names;
  std::vector<char> buffer(4096);
  DWORD copied = 0;
  for (;;) {
    ++kernelReads_;
    copied = ::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), fileName);
    // A listing that did not fit comes back as size - 2 characters.
    if (copied + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
    buffer.resize(buffer.size() * 4);
  }
  // The same names as the common reader keeps: kernel32 lists a section for every heading. The
  // names seen are kept lowered in a set, so that a file of many sections is listed in linear time.
  const auto lowered = [](std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
  };
  const std::string lowerPrefix = lowered(prefix);
  std::unordered_set<std::string> seen;
  for (size_t at = 0; at < copied && buffer[at] != '\0';) {
    const std::string_view name(buffer.data() + at);
    at += name.size() + 1;
    if (name.size() < prefix.size() || lowered(name.substr(0, prefix.size())) != lowerPrefix) continue;
    if (seen.insert(lowered(name)).second) names.emplace_back(name);
  }
  return names;
}

}  // namespace irdesk::win32

// zipio.h — reading ZIP archives (.docx files) entry by entry, with a size limit per entry.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/error.h"

struct zip;

namespace kestrin {

// ZipArchive owns an archive opened for reading; it closes it when it goes out of scope.
struct ZipArchive {
  ::zip* handle = nullptr;

  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ZipArchive(ZipArchive&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ~ZipArchive();
};

// ZipEntryInfo describes one entry of the archive's directory.
struct ZipEntryInfo {
  std::string name;
  uint64_t size = 0;            // uncompressed size as the directory states it
  uint16_t method = 0;          // 0 stored, 8 deflated
  bool isDir = false;
};

// openZip opens the archive at path. It fails when the file is missing or no ZIP archive.
Error openZip(const std::string& path, ZipArchive& out);

// openZipBytes opens an archive held in memory; bytes must outlive the archive.
Error openZipBytes(std::string_view bytes, ZipArchive& out);

// zipEntryCount returns the number of entries in the archive's directory.
int64_t zipEntryCount(const ZipArchive& a);

// zipEntryInfo describes entry i (0-based, directory order). It fails for an unreadable entry.
Error zipEntryInfo(const ZipArchive& a, int64_t i, ZipEntryInfo& out);

// readZipEntry reads entry i whole into out. It fails when the entry cannot be opened or
// inflated, or when it inflates to more than maxBytes (a guard against hostile archives).
Error readZipEntry(const ZipArchive& a, int64_t i, std::string& out,
                   size_t maxBytes = size_t(256) << 20);

// zipEntryIndex returns the index of the entry with exactly this name, or -1.
int64_t zipEntryIndex(const ZipArchive& a, const std::string& name);

}  // namespace kestrin

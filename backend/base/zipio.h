// zipio.h — reading ZIP archives (.docx files) entry by entry, with a size limit per entry,
// and writing new archives in memory.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/base/error.h"

struct zip;
struct zip_source;

namespace kestrin {

// ZipArchive owns an archive opened for reading; it closes it when it goes out of scope.
// Its entries go by the names their central directory headers hold (names), as LibreOffice
// reads them; firstByName finds the first entry of each name.
struct ZipArchive {
  ::zip* handle = nullptr;
  std::vector<std::string> names;
  std::unordered_map<std::string, int64_t> firstByName;

  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ZipArchive(ZipArchive&& other) noexcept
      : handle(other.handle), names(std::move(other.names)), firstByName(std::move(other.firstByName)) {
    other.handle = nullptr;
  }
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ~ZipArchive();
};

// ZipEntryInfo describes one entry of the archive's directory.
struct ZipEntryInfo {
  std::string name;
  uint64_t size = 0;            // uncompressed size as the directory states it
  uint16_t method = 0;          // 0 stored, 8 deflated
  bool isDir = false;
  // shadowed marks an entry whose name an earlier entry already has. Word and LibreOffice read
  // the first of them, so readers pass over the others and copies leave them out.
  bool shadowed = false;
};

// openZip opens the archive at path. It fails when the file is missing or no ZIP archive, or
// when its central directory cannot be read entry by entry.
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

// ZipWriter builds a new archive in memory; entries keep the order in which they are added.
// Everything it holds is released when it goes out of scope.
struct ZipWriter {
  ::zip* handle = nullptr;
  ::zip_source* buffer = nullptr;
  std::deque<std::string> owned;  // entry bytes that must live until finishZip

  ZipWriter() = default;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();
};

// openZipWriter starts an empty archive in memory. It fails only when libzip cannot.
Error openZipWriter(ZipWriter& w);

// zipAddEntry appends an entry holding bytes, stored when method is 0 and deflated otherwise.
Error zipAddEntry(ZipWriter& w, const std::string& name, std::string bytes, uint16_t method);

// zipCopyEntry appends entry i of from under the same name, copying its compressed data as it
// is when the method is stored or deflated (nothing is recompressed); other methods are
// written deflated. The entry is first read through once and checked against its checksum,
// so a damaged archive gives an error ("压缩包条目 NAME 已损坏: …") instead of a damaged copy;
// verified skips that when the caller has just read the entry whole with readZipEntry, which
// checks it too. from must stay open until finishZip.
Error zipCopyEntry(ZipWriter& w, const ZipArchive& from, int64_t i, bool verified = false);

// zipCheckEntry reads entry i through without keeping it and fails when it cannot be inflated,
// does not match its checksum, or inflates to more than maxBytes.
Error zipCheckEntry(const ZipArchive& a, int64_t i, size_t maxBytes = size_t(256) << 20);

// finishZip writes the central directory and stores the whole archive in out.
Error finishZip(ZipWriter& w, std::string& out);

}  // namespace kestrin

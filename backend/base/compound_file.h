// compound_file.h — the directory of a compound file (the container of .doc and .xls files and
// of password-protected Office documents) and the first bytes of its streams, read within the
// bounds of the file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// isCompoundFile reports whether bytes start with the compound file signature.
bool isCompoundFile(std::string_view bytes);

// CompoundEntry is one entry of a compound file's directory; the name is in UTF-8.
struct CompoundEntry {
  std::string name;
  uint8_t type = 0;  // 1 storage, 2 stream, 5 the root
  uint32_t start = 0;
  uint64_t size = 0;
};

// CompoundFile is the directory of a compound file held in memory, with its allocation tables.
struct CompoundFile {
  std::string_view bytes;
  uint32_t sectorShift = 9;
  uint32_t miniSectorShift = 6;
  uint32_t miniStreamCutoff = 4096;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  std::vector<CompoundEntry> entries;  // entries[0] is the root
};

// readCompoundFile reads the header, the allocation tables and the directory of bytes, which
// must outlive the result. It fails for a file that is no compound file or whose structure
// is damaged (a chain that leaves the file, loops or runs too long).
Error readCompoundFile(std::string_view bytes, CompoundFile& out);

// findCompoundStream returns the stream of that name, compared without regard to case as the
// format compares names, or nullptr.
const CompoundEntry* findCompoundStream(const CompoundFile& file, std::string_view name);

// compoundHasStream reports whether the compound file in bytes has a stream of that name
// (compared without regard to case). Where the directory is damaged it looks for the name
// anywhere in the file, as the office may still read such a file.
bool compoundHasStream(std::string_view bytes, std::string_view name);

// readStreamStart reads the first bytes of a stream, at most maxBytes. It fails when the
// stream's sectors cannot be followed.
Error readStreamStart(const CompoundFile& file, const CompoundEntry& stream, size_t maxBytes,
                      std::string& out);

}  // namespace kestrin

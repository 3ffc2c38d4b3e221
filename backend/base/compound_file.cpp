#include "backend/base/compound_file.h"

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr size_t kHeaderDifat = 109;
constexpr size_t kEntrySize = 128;

uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }

Error damaged(const char* what) { return Error::New(std::string("复合文档已损坏: ") + what); }

size_t sectorSize(const CompoundFile& f) { return size_t(1) << f.sectorShift; }

// sector returns the bytes of sector n; the last one of a file may be cut short.
bool sector(const CompoundFile& f, uint32_t n, std::string_view& out) {
  const uint64_t at = (uint64_t(n) + 1) << f.sectorShift;
  if (at >= f.bytes.size()) return false;
  out = f.bytes.substr(size_t(at), sectorSize(f));
  return true;
}

// chain lists the sectors of the chain that starts at first, following table; it fails when
// the chain leaves the table or is longer than the table (a loop).
bool chain(const std::vector<uint32_t>& table, uint32_t first, std::vector<uint32_t>& out,
           size_t most = SIZE_MAX) {
  out.clear();
  for (uint32_t n = first; n != kEndOfChain && out.size() < most;) {
    if (n >= table.size() || out.size() >= table.size()) return false;
    out.push_back(n);
    n = table[n];
  }
  return true;
}

// appendTable adds the 32-bit entries of sector n to table.
bool appendTable(const CompoundFile& f, uint32_t n, std::vector<uint32_t>& table) {
  std::string_view s;
  if (!sector(f, n, s)) return false;
  for (size_t at = 0; at + 4 <= s.size(); at += 4) table.push_back(le32(s, at));
  return true;
}

std::string entryName(std::string_view entry) {
  size_t length = le16(entry, 0x40);
  if (length > 64) length = 64;
  std::string name;
  for (size_t at = 0; at + 1 < length; at += 2) {
    char32_t c = le16(entry, at);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && at + 3 < length) {
      char32_t low = le16(entry, at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    appendRune(name, c);
  }
  return name;
}

// sameName compares two names as the format does, without regard to case (the names that
// matter here are ASCII).
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool isCompoundFile(std::string_view bytes) { return bytes.substr(0, kSignature.size()) == kSignature; }

Error readCompoundFile(std::string_view bytes, CompoundFile& out) {
  out = CompoundFile();
  if (!isCompoundFile(bytes)) return Error::New("不是复合文档");
  if (bytes.size() < 512) return damaged("文件头不完整");
  out.bytes = bytes;
  out.sectorShift = le16(bytes, 0x1E);
  out.miniSectorShift = le16(bytes, 0x20);
  out.miniStreamCutoff = le32(bytes, 0x38);
  if ((out.sectorShift != 9 && out.sectorShift != 12) || out.miniSectorShift != 6)
    return damaged("扇区大小无效");
  const uint64_t sectors = bytes.size() >> out.sectorShift;

  // The allocation table's own sectors: the first 109 in the header, the others in a chain
  // of sectors that each end with the number of the next one.
  const uint32_t fatSectors = le32(bytes, 0x2C);
  if (fatSectors > sectors) return damaged("分配表过大");
  std::vector<uint32_t> fatList;
  for (size_t i = 0; i < kHeaderDifat && fatList.size() < fatSectors; ++i)
    fatList.push_back(le32(bytes, 0x4C + 4 * i));
  const size_t perSector = sectorSize(out) / 4;
  uint32_t difat = le32(bytes, 0x44);
  for (uint64_t steps = 0; fatList.size() < fatSectors; ++steps) {
    std::string_view s;
    if (steps > sectors || !sector(out, difat, s) || s.size() < sectorSize(out))
      return damaged("分配表目录无法读取");
    for (size_t i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
      fatList.push_back(le32(s, 4 * i));
    difat = le32(s, 4 * (perSector - 1));
  }
  for (uint32_t n : fatList)
    if (!appendTable(out, n, out.fat)) return damaged("分配表无法读取");

  std::vector<uint32_t> sectorsOf;
  if (!chain(out.fat, le32(bytes, 0x3C), sectorsOf)) {
    if (le32(bytes, 0x40) > 0) return damaged("小扇区分配表无法读取");
    sectorsOf.clear();
  }
  for (uint32_t n : sectorsOf)
    if (!appendTable(out, n, out.miniFat)) return damaged("小扇区分配表无法读取");

  if (!chain(out.fat, le32(bytes, 0x30), sectorsOf) || sectorsOf.empty())
    return damaged("目录无法读取");
  for (uint32_t n : sectorsOf) {
    std::string_view s;
    if (!sector(out, n, s)) return damaged("目录无法读取");
    for (size_t at = 0; at + kEntrySize <= s.size(); at += kEntrySize) {
      std::string_view e = s.substr(at, kEntrySize);
      CompoundEntry entry;
      entry.type = uint8_t(e[0x42]);
      entry.name = entryName(e);
      entry.start = le32(e, 0x74);
      // Version 3 files keep the size in 32 bits and may leave garbage in the high half.
      entry.size = le32(e, 0x78);
      if (out.sectorShift == 12) entry.size |= uint64_t(le32(e, 0x7C)) << 32;
      out.entries.push_back(std::move(entry));
    }
  }
  if (out.entries.empty() || out.entries[0].type != 5) return damaged("缺少根目录");
  return {};
}

const CompoundEntry* findCompoundStream(const CompoundFile& file, std::string_view name) {
  for (const CompoundEntry& e : file.entries)
    if (e.type == 2 && sameName(e.name, name)) return &e;
  return nullptr;
}

bool compoundHasStream(std::string_view bytes, std::string_view name) {
  CompoundFile file;
  if (!readCompoundFile(bytes, file)) return findCompoundStream(file, name) != nullptr;
  if (!isCompoundFile(bytes)) return false;
  // A damaged directory: the name, in the directory's UTF-16, anywhere in the file.
  for (size_t at = 0; at + 2 * name.size() <= bytes.size(); ++at) {
    size_t i = 0;
    while (i < name.size() && bytes[at + 2 * i + 1] == '\0' &&
           sameName(bytes.substr(at + 2 * i, 1), name.substr(i, 1)))
      ++i;
    if (i == name.size()) return true;
  }
  return false;
}

Error readStreamStart(const CompoundFile& file, const CompoundEntry& stream, size_t maxBytes,
                      std::string& out) {
  out.clear();
  const size_t want = size_t(std::min<uint64_t>(stream.size, maxBytes));
  std::vector<uint32_t> sectors;
  if (stream.size >= file.miniStreamCutoff) {
    const size_t size = sectorSize(file);
    if (!chain(file.fat, stream.start, sectors, (want + size - 1) / size))
      return damaged("数据流无法读取");
    for (uint32_t n : sectors) {
      std::string_view s;
      if (!sector(file, n, s)) return damaged("数据流无法读取");
      out.append(s.substr(0, want - out.size()));
    }
  } else {
    // A small stream lives in the mini stream, itself a stream in the root's sectors.
    const size_t mini = size_t(1) << file.miniSectorShift;
    std::vector<uint32_t> rootSectors;
    if (!chain(file.miniFat, stream.start, sectors, (want + mini - 1) / mini) ||
        !chain(file.fat, file.entries[0].start, rootSectors))
      return damaged("数据流无法读取");
    for (uint32_t n : sectors) {
      const uint64_t at = uint64_t(n) << file.miniSectorShift;
      const uint64_t index = at >> file.sectorShift;
      std::string_view s;
      if (index >= rootSectors.size() || !sector(file, rootSectors[size_t(index)], s))
        return damaged("数据流无法读取");
      const size_t within = size_t(at & (sectorSize(file) - 1));
      if (within >= s.size()) return damaged("数据流无法读取");
      out.append(s.substr(within, std::min(mini, want - out.size())));
    }
  }
  if (out.size() < want) return damaged("数据流不完整");
  return {};
}

}  // namespace kestrin

#include "backend/base/zipio.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>

namespace kestrin {

namespace {

uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }
uint64_t le64(std::string_view b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }

// The central directory of any archive this program reads is far smaller than this.
constexpr uint64_t kMaxCentralDirectory = uint64_t(64) << 20;

using ReadAt = std::function<bool(uint64_t at, size_t n, std::string& bytes)>;

// readCentralNames reads the entry names of the archive's central directory as its headers
// hold them. libzip replaces a name by the one of an Info-ZIP Unicode-path extra field and
// keeps no copy of the raw one; LibreOffice goes by the raw name, and a part must be the
// same part for the office engine and for this program. It fails for a directory it cannot
// walk, which libzip should not have opened either.
bool readCentralNames(uint64_t size, const ReadAt& read, std::vector<std::string>& names) {
  names.clear();
  // libzip opens an empty file as an archive without entries.
  if (size == 0) return true;
  // The end record (22 bytes and a comment of at most 65 535) closes the archive.
  const uint64_t tailSize = std::min<uint64_t>(size, 22 + 65535);
  std::string tail;
  if (tailSize < 22 || !read(size - tailSize, size_t(tailSize), tail)) return false;
  const size_t end = tail.rfind(std::string_view("PK\x05\x06", 4), tail.size() - 22);
  if (end == std::string::npos) return false;
  uint64_t count = le16(tail, end + 10), dirSize = le32(tail, end + 12), dirAt = le32(tail, end + 16);
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirAt == 0xFFFFFFFF) {
    // ZIP64: a locator just before the end record points at the larger end record.
    std::string record;
    if (end < 20 || tail.compare(end - 20, 4, std::string_view("PK\x06\x07", 4)) != 0) return false;
    const uint64_t at = le64(tail, end - 20 + 8);
    if (!read(at, 56, record) || record.compare(0, 4, std::string_view("PK\x06\x06", 4)) != 0)
      return false;
    count = le64(record, 32);
    dirSize = le64(record, 40);
    dirAt = le64(record, 48);
  }
  std::string dir;
  if (dirSize > kMaxCentralDirectory || dirAt > size || dirSize > size - dirAt ||
      count > dirSize / 46 || !read(dirAt, size_t(dirSize), dir))
    return false;
  names.reserve(size_t(count));
  for (size_t at = 0; names.size() < count;) {
    if (at + 46 > dir.size() || dir.compare(at, 4, std::string_view("PK\x01\x02", 4)) != 0) return false;
    const size_t nameLength = le16(dir, at + 28);
    const size_t next = at + 46 + nameLength + le16(dir, at + 30) + le16(dir, at + 32);
    if (next > dir.size()) return false;
    names.emplace_back(dir, at + 46, nameLength);
    at = next;
  }
  return true;
}

// takeRawNames gives the opened archive its entries' names as their headers hold them.
Error takeRawNames(ZipArchive& a, uint64_t size, const ReadAt& read) {
  if (!readCentralNames(size, read, a.names) ||
      a.names.size() != uint64_t(zip_get_num_entries(a.handle, 0))) {
    a = ZipArchive();
    return Error::New("打开压缩包失败: 无法逐项读取压缩包目录");
  }
  a.firstByName.reserve(a.names.size());
  for (size_t i = 0; i < a.names.size(); ++i) a.firstByName.try_emplace(a.names[i], int64_t(i));
  return {};
}

Error zipError(const std::string& what, int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string msg = what + ": " + zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return Error::New(msg);
}
}  // namespace

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (handle) zip_discard(handle);
    handle = other.handle;
    other.handle = nullptr;
    names = std::move(other.names);
    firstByName = std::move(other.firstByName);
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (handle) zip_discard(handle);
}

Error openZip(const std::string& path, ZipArchive& out) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return zipError("打开文件 " + path + " 失败", code);
  out = ZipArchive();
  out.handle = z;
  std::ifstream file(path, std::ios::binary);
  file.seekg(0, std::ios::end);
  const auto size = file.tellg();
  if (!file || size < 0) return Error::New("打开文件 " + path + " 失败: 无法读取压缩包目录");
  return takeRawNames(out, uint64_t(size), [&](uint64_t at, size_t n, std::string& bytes) {
    bytes.assign(n, '\0');
    file.seekg(std::streamoff(at));
    return bool(file.read(bytes.data(), std::streamsize(n)));
  });
}

Error openZipBytes(std::string_view bytes, ZipArchive& out) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  if (!src) {
    Error e = Error::New(std::string("打开压缩包失败: ") + zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return e;
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &ze);
  if (!z) {
    Error e = Error::New(std::string("打开压缩包失败: ") + zip_error_strerror(&ze));
    zip_source_free(src);
    zip_error_fini(&ze);
    return e;
  }
  zip_error_fini(&ze);
  out = ZipArchive();
  out.handle = z;
  return takeRawNames(out, bytes.size(), [&](uint64_t at, size_t n, std::string& part) {
    if (at > bytes.size() || n > bytes.size() - at) return false;
    part.assign(bytes.substr(size_t(at), n));
    return true;
  });
}

int64_t zipEntryCount(const ZipArchive& a) {
  return a.handle ? zip_get_num_entries(a.handle, 0) : 0;
}

Error zipEntryInfo(const ZipArchive& a, int64_t i, ZipEntryInfo& out) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (i < 0 || size_t(i) >= a.names.size() || zip_stat_index(a.handle, zip_uint64_t(i), 0, &st) != 0)
    return Error::New(std::string("读取压缩包目录失败: ") + zip_strerror(a.handle));
  out.name = a.names[size_t(i)];
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  out.method = (st.valid & ZIP_STAT_COMP_METHOD) ? uint16_t(st.comp_method) : 0;
  out.isDir = !out.name.empty() && out.name.back() == '/';
  out.shadowed = zipEntryIndex(a, out.name) != i;
  return {};
}

Error readZipEntry(const ZipArchive& a, int64_t i, std::string& out, size_t maxBytes) {
  out.clear();
  zip_file_t* f = zip_fopen_index(a.handle, zip_uint64_t(i), 0);
  if (!f) return Error::New(std::string("读取压缩包条目失败: ") + zip_strerror(a.handle));
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      Error e = Error::New(std::string("读取压缩包条目失败: ") + zip_file_strerror(f));
      zip_fclose(f);
      out.clear();
      return e;
    }
    if (n == 0) break;
    if (out.size() + size_t(n) > maxBytes) {
      zip_fclose(f);
      out.clear();
      return Error::New("压缩包条目解压后过大");
    }
    out.append(buf, size_t(n));
  }
  zip_fclose(f);
  return {};
}

int64_t zipEntryIndex(const ZipArchive& a, const std::string& name) {
  auto it = a.firstByName.find(name);
  return it == a.firstByName.end() ? -1 : it->second;
}

ZipWriter::~ZipWriter() {
  if (handle) zip_discard(handle);
  if (buffer) zip_source_free(buffer);
}

namespace {

Error writerError(ZipWriter& w) {
  return Error::New(std::string("写入压缩包失败: ") + zip_strerror(w.handle));
}

// Entries get the time of writing rather than the template's time stamps, and a fast
// deflate level: the archive is written on every preview, where speed counts more than size.
Error finishEntry(ZipWriter& w, zip_int64_t idx, uint16_t method) {
  zip_int32_t cm = method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(w.handle, zip_uint64_t(idx), cm, 1) != 0 ||
      zip_file_set_mtime(w.handle, zip_uint64_t(idx), std::time(nullptr), 0) != 0)
    return writerError(w);
  return {};
}

}  // namespace

Error openZipWriter(ZipWriter& w) {
  zip_error_t ze;
  zip_error_init(&ze);
  w.buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (w.buffer) {
    // Keep the buffer alive after zip_close so the finished bytes can be read back.
    zip_source_keep(w.buffer);
    w.handle = zip_open_from_source(w.buffer, ZIP_TRUNCATE, &ze);
  }
  Error err;
  if (!w.handle) err = Error::New(std::string("创建压缩包失败: ") + zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return err;
}

Error zipAddEntry(ZipWriter& w, const std::string& name, std::string bytes, uint16_t method) {
  const std::string& kept = w.owned.emplace_back(std::move(bytes));
  zip_source_t* src = zip_source_buffer(w.handle, kept.data(), kept.size(), 0);
  if (!src) return writerError(w);
  zip_int64_t idx = zip_file_add(w.handle, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return writerError(w);
  }
  return finishEntry(w, idx, method);
}

Error zipCheckEntry(const ZipArchive& a, int64_t i, size_t maxBytes) {
  zip_file_t* f = zip_fopen_index(a.handle, zip_uint64_t(i), 0);
  if (!f) return Error::New(std::string("读取压缩包条目失败: ") + zip_strerror(a.handle));
  char buf[65536];
  size_t total = 0;
  Error err;
  for (;;) {
    // The checksum is compared when the last byte has been read.
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      err = Error::New(zip_file_strerror(f));
      break;
    }
    if (n == 0) break;
    total += size_t(n);
    if (total > maxBytes) {
      err = Error::New("解压后过大");
      break;
    }
  }
  zip_fclose(f);
  return err;
}

Error zipCopyEntry(ZipWriter& w, const ZipArchive& from, int64_t i, bool verified) {
  ZipEntryInfo info;
  if (Error err = zipEntryInfo(from, i, info)) return err;
  if (!verified)
    if (Error err = zipCheckEntry(from, i))
      return Error::Wrap("压缩包条目 " + info.name + " 已损坏", err);
  bool raw = info.method == ZIP_CM_STORE || info.method == ZIP_CM_DEFLATE;
  zip_source_t* src =
      zip_source_zip(w.handle, from.handle, zip_uint64_t(i), raw ? ZIP_FL_COMPRESSED : 0, 0, -1);
  if (!src) return writerError(w);
  // The name goes on as its bytes came, with the encoding flag they call for.
  zip_int64_t idx = zip_file_add(w.handle, info.name.c_str(), src, ZIP_FL_ENC_GUESS);
  if (idx < 0) {
    zip_source_free(src);
    return writerError(w);
  }
  return finishEntry(w, idx, info.method);
}

Error finishZip(ZipWriter& w, std::string& out) {
  out.clear();
  if (zip_close(w.handle) != 0) return writerError(w);
  w.handle = nullptr;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(w.buffer, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      zip_source_open(w.buffer) != 0)
    return Error::New("写入压缩包失败: 无法读取结果");
  out.resize(size_t(st.size));
  zip_int64_t n = zip_source_read(w.buffer, out.data(), st.size);
  zip_source_close(w.buffer);
  if (n < 0 || zip_uint64_t(n) != st.size) {
    out.clear();
    return Error::New("写入压缩包失败: 无法读取结果");
  }
  return {};
}

}  // namespace kestrin

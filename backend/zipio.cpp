#include "backend/zipio.h"

#include <zip.h>

namespace kestrin {

namespace {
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
  return {};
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
  return {};
}

int64_t zipEntryCount(const ZipArchive& a) {
  return a.handle ? zip_get_num_entries(a.handle, 0) : 0;
}

Error zipEntryInfo(const ZipArchive& a, int64_t i, ZipEntryInfo& out) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(a.handle, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
    return Error::New(std::string("读取压缩包目录失败: ") + zip_strerror(a.handle));
  out.name = st.name;
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  out.method = (st.valid & ZIP_STAT_COMP_METHOD) ? uint16_t(st.comp_method) : 0;
  out.isDir = !out.name.empty() && out.name.back() == '/';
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
  return a.handle ? zip_name_locate(a.handle, name.c_str(), ZIP_FL_ENC_RAW) : -1;
}

}  // namespace kestrin

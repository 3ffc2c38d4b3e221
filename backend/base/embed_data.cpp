#include "backend/base/embed_data.h"

#include <openssl/evp.h>

#include <array>
#include <filesystem>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/base/log.h"

namespace kestrin {

namespace {

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

// relativeToData maps "data/fill_templates/x.docx" to "fill_templates/x.docx" and "data" to ".".
std::string relativeToData(std::string_view path) {
  if (path == "data") return ".";
  if (path.starts_with("data/")) return std::string(path.substr(5));
  return std::string(path);
}

}  // namespace

bool sameContent(const std::string& path, std::string_view bytes) {
  std::string disk;
  if (readFile(path, disk, bytes.size() + 1)) return false;
  if (disk.size() != bytes.size()) return false;
  return sha256(disk) == sha256(bytes);
}

void ensureEmbeddedDataIn(const std::string& target, std::span<const EmbeddedFile> files) {
  for (const EmbeddedFile& f : files) {
    std::string rel = relativeToData(f.path);
    std::string dest = rel == "." ? target : joinPath(target, rel);
    if (f.isDir) {
      (void)makeDirs(dest);  // a failure shows again, silently, for each file below it
      continue;
    }
    if (sameContent(dest, f.bytes)) continue;
    if (makeDirs(std::filesystem::path(dest).parent_path().string())) continue;
    if (Error err = writeFileAtomic(dest, f.bytes, 0644)) {
      logLine("[data] 同步内嵌文件失败（下次启动重试）: " + dest + " -> " + err.message());
    } else {
      logLine("[data] 已从程序内嵌更新本地文件: " + rel);
    }
  }
}

void ensureEmbeddedData() {
  std::string target = userDataDir();
  if (target.empty()) return;
  ensureEmbeddedDataIn(target, builtinFiles());
}

}  // namespace kestrin

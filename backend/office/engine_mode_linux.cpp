// The office engine process: LibreOffice loaded once through LibreOfficeKit, serving one
// request after another. A crash or a hang here costs the program this process only; the
// program kills it at a request's time limit and starts a new one.
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "backend/base/datadir.h"
#include "backend/base/fsutil.h"
#include "backend/base/zipio.h"
#include "backend/office/engine_mode.h"
#include "backend/office/engine_protocol.h"
#include "backend/office/office_linux.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

constexpr int kChannel = 3;
constexpr int kSlots = 64;

// Slot is the engine's share of the cache folder: its profile, its work folder and the lock
// that keeps other engines out while this one runs.
struct Slot {
  std::string dir;
  int lock = -1;
};

Error makePrivateDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path, ec))
    return Error::New("创建文件夹 " + path + " 失败" + (ec ? ": " + ec.message() : ""));
  ::chmod(path.c_str(), 0700);
  return {};
}

Error takeSlot(Slot& out) {
  std::string cache = userCacheDir();
  if (cache.empty()) return Error::New("找不到用户的缓存文件夹");
  std::string root = joinPath(cache, "kestrin/office");
  if (Error err = makePrivateDirs(root)) return err;
  for (int i = 0; i < kSlots; ++i) {
    std::string name = "slot-" + std::to_string(i);
    int fd = ::open(joinPath(root, name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return systemError("打开 " + root + " 中的锁文件失败", errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      out.dir = joinPath(root, name);
      out.lock = fd;
      return makePrivateDirs(out.dir);
    }
    ::close(fd);
  }
  return Error::New("排版引擎的配置文件夹都在使用中（" + root + "）");
}

std::string takeError(LibreOfficeKit* kit) {
  char* text = kit->pClass->getError(kit);
  if (!text) return "";
  std::string out = text;
  if (LIBREOFFICEKIT_HAS(kit, freeError)) kit->pClass->freeError(text);
  else std::free(text);
  return out;
}

std::string versionOf(LibreOfficeKit* kit) {
  if (!LIBREOFFICEKIT_HAS(kit, getVersionInfo)) return "LibreOffice";
  char* info = kit->pClass->getVersionInfo(kit);
  if (!info) return "LibreOffice";
  nlohmann::json v = nlohmann::json::parse(info, nullptr, /*allow_exceptions=*/false);
  if (LIBREOFFICEKIT_HAS(kit, freeError)) kit->pClass->freeError(info);
  else std::free(info);
  auto text = [&](const char* key) {
    return v.is_object() && v.contains(key) && v[key].is_string() ? v[key].get<std::string>()
                                                                    : std::string();
  };
  std::string name = text("ProductName");
  return (name.empty() ? "LibreOffice" : name) + " " + text("ProductVersion") +
         text("ProductExtension");
}

bool plainName(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

EngineMessage reply(EngineReply kind, std::string field) {
  return {uint8_t(kind), {std::move(field)}};
}

// convert loads the document, saves it in the target format and answers with the result's
// bytes. Nothing of it stays in the work folder.
EngineMessage convert(LibreOfficeKit* kit, const std::string& work, const EngineMessage& req) {
  if (req.fields.size() < 4 || req.fields.size() > 5 || !plainName(req.fields[1]) ||
      !plainName(req.fields[2]))
    return reply(EngineReply::Refused, "转换请求不完整");
  // The document keeps its own file name, in a folder of its own: fields that show the file
  // name show the user's, not a name of ours.
  RemoveOnExit source{joinPath(work, "source")};
  std::string name = officeSourceName(req.fields.size() == 5 ? req.fields[4] : "", req.fields[1]);
  RemoveOnExit out{joinPath(work, "out." + req.fields[2])};
  std::string in = joinPath(source.path, name);
  if (Error err = makeDirs(source.path); err || (err = writeFile(in, req.fields[0], 0600)))
    return reply(EngineReply::OpenFailed, err.message());

  // Batch mode answers every question the office would ask with its default and shows no
  // dialog: nobody would see one.
  LibreOfficeKitDocument* doc =
      kit->pClass->documentLoadWithOptions(kit, fileURL(in).c_str(), "Batch=true");
  if (!doc) {
    // LibreOfficeKit says only that it got no document, unless loading threw a reason.
    std::string why = takeError(kit);
    std::string message = "无法载入文档（文件已损坏或格式不受支持）";
    if (!why.empty() && why != "loadComponentFromURL returned an empty reference")
      message += ": " + why;
    return reply(EngineReply::OpenFailed, message);
  }
  const std::string& options = req.fields[3];
  int saved = doc->pClass->saveAs(doc, fileURL(out.path).c_str(), req.fields[2].c_str(),
                                  options.empty() ? nullptr : options.c_str());
  doc->pClass->destroy(doc);
  if (!saved) {
    std::string why = takeError(kit);
    return reply(EngineReply::SaveFailed, why.empty() ? "未生成输出文件" : why);
  }
  std::string bytes;
  if (Error err = readFile(out.path, bytes, kMaxEngineMessage - 64))
    return reply(EngineReply::SaveFailed, err.message());
  return reply(EngineReply::OK, std::move(bytes));
}

EngineMessage sleepFor(const EngineMessage& req) {
  long ms = req.fields.empty() ? 0 : std::atol(req.fields[0].c_str());
  if (ms < 0 || ms > 3600000) return reply(EngineReply::Refused, "等待时间超出范围");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return reply(EngineReply::OK, "");
}

// warmUpDocument is a small letter in the faces of an official document: laying it out once
// loads the Word import, the PDF export and the fonts, which the first real request would
// otherwise wait for.
std::string warmUpDocument() {
  const std::string body =
      R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="方正小标宋简体" w:eastAsia="方正小标宋简体" w:hAnsi="方正小标宋简体"/><w:sz w:val="44"/></w:rPr><w:t>关于排版引擎预热的函</w:t></w:r></w:p>)"
      R"(<w:p><w:r><w:rPr><w:rFonts w:ascii="黑体" w:eastAsia="黑体" w:hAnsi="黑体"/><w:sz w:val="32"/></w:rPr><w:t>一、总体要求</w:t></w:r></w:p>)"
      R"(<w:p><w:pPr><w:ind w:firstLine="640"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="仿宋_GB2312" w:eastAsia="仿宋_GB2312" w:hAnsi="仿宋_GB2312"/><w:sz w:val="32"/></w:rPr><w:t>现将有关事项函告如下，2026 年 Text。</w:t></w:r></w:p>)"
      R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="2098" w:right="1474" w:bottom="1984" w:left="1588" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>)";
  ZipWriter w;
  std::string out;
  if (openZipWriter(w) ||
      zipAddEntry(w, "[Content_Types].xml",
                  R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)",
                  8) ||
      zipAddEntry(w, "_rels/.rels",
                  R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)",
                  8) ||
      zipAddEntry(w, "word/document.xml",
                  R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
                      body + "</w:body></w:document>",
                  8) ||
      finishZip(w, out))
    return "";
  return out;
}

// start loads LibreOffice with the slot's profile; it returns the office, or nullptr with
// the reason in why.
LibreOfficeKit* start(const std::string& programDir, const Slot& slot, std::string& why) {
  if (!pathExists(joinPath(programDir, "libmergedlo.so")) &&
      !pathExists(joinPath(programDir, "libsofficeapp.so"))) {
    why = "未找到 LibreOfficeKit 程序库（" + programDir + "）";
    return nullptr;
  }
  std::string url = fileURL(joinPath(slot.dir, "profile"));
  LibreOfficeKit* kit = lok_init_2(programDir.c_str(), url.c_str());
  if (!kit) why = "LibreOfficeKit 初始化失败（" + programDir + "）";
  return kit;
}

bool send(const EngineMessage& m) {
  return sendEngineMessage(kChannel, encodeEngineMessage(m), kNoDeadline) == ChannelState::OK;
}

}  // namespace

int runAsOfficeEngine(const std::vector<std::string>& args) {
  if (args.empty() || ::fcntl(kChannel, F_SETFD, FD_CLOEXEC) != 0) return 2;
  const std::string& programDir = args[0];

  Slot slot;
  if (Error err = takeSlot(slot)) {
    send(reply(EngineReply::StartFailed, err.message()));
    return 1;
  }
  const std::string work = joinPath(slot.dir, "work");
  const std::string tmp = joinPath(work, "tmp");
  // What an earlier engine of this slot left when it was killed holds a user's document.
  removeAll(work);
  if (Error err = makePrivateDirs(work); err || (err = makePrivateDirs(tmp))) {
    send(reply(EngineReply::StartFailed, err.message()));
    return 1;
  }
  // The office's messages go to a log in the slot, for whoever needs to find out why.
  int log = ::open(joinPath(slot.dir, "engine.log").c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log >= 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close(log);
  }
  const std::string fonts = joinPath(slot.dir, "fonts.conf");
  (void)writeFile(fonts, officeFontConfig(), 0600);
  // Everything the office writes stays in the slot: its temporary files and, where no home
  // folder is set (a service or CI running as root), its caches.
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
  ::setenv("SAL_USE_VCLPLUGIN", "svp", 1);
  const char* home = std::getenv("HOME");
  if (!home || !*home) ::setenv("HOME", slot.dir.c_str(), 1);

  std::string why;
  LibreOfficeKit* kit = start(programDir, slot, why);
  if (!kit) {
    send(reply(EngineReply::StartFailed, why));
    removeAll(work);
    return 1;
  }
  EngineMessage warm{uint8_t(EngineRequest::Convert), {warmUpDocument(), "docx", "pdf", ""}};
  if (!warm.fields[0].empty()) (void)convert(kit, work, warm);
  if (!send(reply(EngineReply::Ready, versionOf(kit)))) {
    removeAll(work);
    ::_exit(0);
  }

  for (;;) {
    EngineMessage req;
    if (receiveEngineMessage(kChannel, req, kNoDeadline) != ChannelState::OK) break;
    EngineMessage answer;
    switch (EngineRequest(req.kind)) {
      case EngineRequest::Convert: answer = convert(kit, work, req); break;
      case EngineRequest::Sleep: answer = sleepFor(req); break;
      default: answer = reply(EngineReply::Refused, "未知的请求"); break;
    }
    if (!send(answer)) break;
  }
  // The program closed the channel: a normal end. Letting LibreOffice shut down writes the
  // profile's settings; without that, every later start would redo the first start's checks,
  // which take seconds. A killed engine skips this, and its next start pays once more.
  kit->pClass->destroy(kit);
  removeAll(work);
  ::_exit(0);
}

}  // namespace kestrin

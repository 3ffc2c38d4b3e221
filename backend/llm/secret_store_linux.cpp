// The protected store on Linux is the Secret Service (GNOME Keyring, KWallet) through
// libsecret.
#include <libsecret/secret.h>

#include <filesystem>

#include "backend/base/log.h"
#include "backend/llm/secret_store.h"

namespace kestrin {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "org.kestrin.ApiKey";
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"data_dir", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// The entry belongs to the folder, not to the way its path was spelt: "data/" and
// "./data" name the same settings.
std::string folderID(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  if (!ec) p = fs::weakly_canonical(p, ec);
  if (ec) return dir;
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// explain turns what libsecret and D-Bus report (in English) into a sentence that says what
// to do. The original text goes to the log for diagnosis.
std::string explain(const GError* err) {
  if (!err) return "系统密钥服务没有说明原因，请稍后重试";
  if (err->domain == SECRET_ERROR && err->code == SECRET_ERROR_IS_LOCKED)
    return "系统密钥环已锁定：请先解锁“登录”密钥环（通常在登录桌面时自动解锁）后重试";
  if (err->domain == G_DBUS_ERROR && err->code == G_DBUS_ERROR_UNKNOWN_OBJECT)
    return "系统密钥服务中没有可用的默认密钥环：请在桌面的「密码和密钥」中创建并解锁“登录”密钥环后重试";
  if (err->domain == G_IO_ERROR || err->domain == G_DBUS_ERROR)
    return "系统密钥服务不可用：请在已登录的桌面会话中运行 GNOME 密钥环（gnome-keyring）或 "
           "KWallet 后重试";
  return "系统密钥服务返回了错误，请稍后重试";
}

Error takeError(const std::string& what, GError* err, bool logFailure = true) {
  if (logFailure)
    logLine("[llm] 系统密钥服务的错误原文: " +
            std::string(err && err->message ? err->message : "(无)"));
  std::string cause = explain(err);
  if (err) g_error_free(err);
  return Error::New(what + ": " + cause);
}

}  // namespace

Error storeAPIKey(const std::string& dir, const std::string& key) {
  std::string id = folderID(dir);
  std::string label = "墨衡 API 密钥（" + id + "）";
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           key.c_str(), nullptr, &err, "data_dir", id.c_str(),
                                           nullptr);
  if (!ok || err)
    return takeError("未能安全保存 API 密钥：系统密钥服务（Secret Service）不可用或拒绝保存，"
                     "密钥没有写入任何地方",
                     err);
  return {};
}

Error lookupAPIKey(const std::string& dir, std::string& out, bool logFailure) {
  out.clear();
  std::string id = folderID(dir);
  GError* err = nullptr;
  gchar* key = secret_password_lookup_sync(schema(), nullptr, &err, "data_dir", id.c_str(),
                                           nullptr);
  if (err) {
    if (key) secret_password_free(key);
    return takeError("读取系统密钥服务中的 API 密钥失败", err, logFailure);
  }
  if (key) {
    out = key;
    secret_password_free(key);
  }
  return {};
}

Error deleteAPIKey(const std::string& dir, bool logFailure) {
  std::string id = folderID(dir);
  GError* err = nullptr;
  secret_password_clear_sync(schema(), nullptr, &err, "data_dir", id.c_str(), nullptr);
  if (err) return takeError("删除系统密钥服务中的 API 密钥失败", err, logFailure);
  return {};
}

}  // namespace kestrin

/*
 * Passes a link to the desktop only when Qt parses it strictly as a local file URL without a host;
 * anything else is logged and dropped.
 */
#include "app/platform/file_opener.h"

#include <QDesktopServices>
#include <QUrl>

#include "backend/base/log.h"

namespace kestrin {

void openFileURL(const std::string& url) {
  const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  if (!u.isValid() || !u.isLocalFile() || !u.host().isEmpty()) {
    logLine("[ui] 已忽略非本机文件链接（方案 \"" + u.scheme().toStdString() + "\"）");
    return;
  }
  QDesktopServices::openUrl(u);
}

}  // namespace kestrin

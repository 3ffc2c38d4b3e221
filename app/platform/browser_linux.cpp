/*
 * Opens a link in the browser only after checking it: blank text is dropped, and a link that is
 * not a valid strict-mode http or https URL with a host is logged and refused.
 */
#include "app/platform/browser.h"

#include <QDesktopServices>
#include <QUrl>

#include "backend/base/log.h"
#include "backend/base/textutil.h"

namespace kestrin {

void openBrowserURL(const std::string& link) {
  if (trimSpace(link).empty()) return;
  QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    logLine("[ui] 已忽略非 http/https 链接（方案 \"" + scheme.toStdString() + "\"）");
    return;
  }
  QDesktopServices::openUrl(url);
}

}  // namespace kestrin

/*
 * Loads Qt's Chinese translation once and installs it either for the whole program or for as long
 * as scoped holders live. Two globals tie the two paths together: gScopes counts the live holders
 * that installed it, and gInstalledForSystem marks a program-wide install. So the translator is
 * installed at most once, and it is removed only when the last holder ends and no program-wide
 * install exists.
 */
#include "app/platform/qt_chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "backend/base/log.h"

namespace kestrin {

namespace {

bool gInstalledForSystem = false;
int gScopes = 0;

}  // namespace

bool systemWantsQtChinese(const QLocale& system) { return system.language() == QLocale::Chinese; }

QTranslator* qtChineseTranslator() {
  static QPointer<QTranslator> translator;
  static bool tried = false;
  // A failed load is not retried: every later call returns null at once.
  if (translator || tried) return translator;
  tried = true;
  auto* app = QCoreApplication::instance();
  if (!app) return nullptr;
  // Owned by the application, so that it goes when the application does.
  auto* t = new QTranslator(app);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!t->load(QStringLiteral("qtbase_zh_CN"), dir)) {
    logLine("[ui] 未找到 Qt 中文翻译 qtbase_zh_CN.qm（" + dir.toStdString() +
            "），对话框按钮将显示英文；Debian 上请安装 qt6-translations-l10n");
    delete t;
    return nullptr;
  }
  translator = t;
  return translator;
}

bool installQtChineseForSystem() {
  if (gInstalledForSystem) return true;
  if (!systemWantsQtChinese(QLocale::system())) return false;
  QTranslator* t = qtChineseTranslator();
  if (!t) return false;
  // A dialog that is open now has installed it already.
  if (gScopes == 0) QCoreApplication::installTranslator(t);
  gInstalledForSystem = true;
  return true;
}

ScopedQtChinese::ScopedQtChinese() {
  if (gInstalledForSystem) return;
  QTranslator* t = qtChineseTranslator();
  if (!t) return;
  // Only the first holder installs the translator; nested holders just add to the count.
  if (gScopes++ == 0) QCoreApplication::installTranslator(t);
  installed_ = true;
}

ScopedQtChinese::~ScopedQtChinese() {
  if (!installed_) return;
  if (--gScopes == 0 && !gInstalledForSystem) {
    if (QTranslator* t = qtChineseTranslator()) QCoreApplication::removeTranslator(t);
  }
}

}  // namespace kestrin

// qt_chinese.h — Qt's own texts in Chinese: the buttons, labels and messages of the file
// dialogs, the editors' context menus. The program's dialogs speak Chinese whatever the system
// language; Qt's other texts do so when the system language is Chinese.
#pragma once
#include <QLocale>

class QTranslator;

namespace kestrin {

// systemWantsQtChinese reports whether a system with this locale gets Qt's texts in Chinese
// throughout: when its language is Chinese, in any script or region.
bool systemWantsQtChinese(const QLocale& system);

// installQtChineseForSystem installs Qt's Chinese translation (qtbase_zh_CN) for the whole
// program when the system language is Chinese, and reports whether it did. A QApplication must
// exist.
bool installQtChineseForSystem();

// qtChineseTranslator returns Qt's Chinese translation, loaded on first use, or null when
// qtbase_zh_CN.qm cannot be found.
QTranslator* qtChineseTranslator();

// ScopedQtChinese makes Qt's texts Chinese for as long as it lives; each of the program's
// dialogs holds one while it is open. Nothing changes when the translation is installed for
// the whole program already or cannot be found.
class ScopedQtChinese {
 public:
  ScopedQtChinese();
  ~ScopedQtChinese();
  ScopedQtChinese(const ScopedQtChinese&) = delete;
  ScopedQtChinese& operator=(const ScopedQtChinese&) = delete;

 private:
  bool installed_ = false;
};

}  // namespace kestrin

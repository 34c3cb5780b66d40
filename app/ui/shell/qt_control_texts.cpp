/*
 * Chooses and loads Qt's own translation for a language, and fills its gaps at lookup time from a
 * second context.
 */
#include "app/ui/shell/qt_control_texts.h"

#include <cstring>

namespace quorvane {

QString QtControlTexts::fileNameFor(const std::string& languageCode) {
  if (languageCode == "zh") return QStringLiteral("qtbase_zh_CN");
  return {};
}

bool QtControlTexts::loadFor(const std::string& languageCode, const QString& folder) {
  const QString name = fileNameFor(languageCode);
  return !name.isEmpty() && load(name, folder);
}

QString QtControlTexts::translate(const char* context, const char* sourceText, const char* disambiguation,
                                  int n) const {
  QString text = QTranslator::translate(context, sourceText, disambiguation, n);
  // A text found under the given context wins. The null check must come before strcmp, which needs
  // a real string.
  if (text.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0) {
    // Calls the base class by name, so the retry does not re-enter this override.
    text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
  }
  return text;
}

}  // namespace quorvane

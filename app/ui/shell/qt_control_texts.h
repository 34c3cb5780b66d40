#pragma once
// Qt's own translation of its standard controls (dialog buttons, the file dialog), loaded beside
// the program's texts when the Chinese set is active. Qt 6 moved the file dialog's type names
// ("Folder", "File", "%1 File", ...) to the context QAbstractFileIconProvider, which the Chinese
// file Debian ships does not hold yet; it still holds them under QFileDialog, their Qt 5 context,
// so they are looked up there when the new context has none.

#include <QString>
#include <QTranslator>

#include <string>

namespace quorvane {

class QtControlTexts : public QTranslator {
 public:
  // Qt's translation of its standard controls for a language code ("zh" -> qtbase_zh_CN);
  // empty for English.
  static QString fileNameFor(const std::string& languageCode);

  // Loads the file for the language from the folder; false (and nothing loaded) when there is
  // none, so Qt's dialogs stay English.
  bool loadFor(const std::string& languageCode, const QString& folder);

  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
};

}  // namespace quorvane

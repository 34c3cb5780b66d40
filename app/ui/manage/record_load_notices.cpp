#include "app/ui/manage/record_load_notices.h"

#include <QFileInfo>

#include "app/l10n/ui_text.h"
#include "app/ui/manage/records_common.h"

namespace quorvane {

namespace {

// The first few items joined, and how many more there are.
QString shortList(const QStringList& items, const QString& separator) {
  constexpr qsizetype kNamed = 3;
  QString text = items.mid(0, kNamed).join(separator);
  if (items.size() > kNamed) text += tr2(", and %1 more", "，另有 %1 个").arg(items.size() - kNamed);
  return text;
}

}  // namespace

QStringList recordLoadNotices(const DbRecordFile::LoadFindings& findings) {
  QStringList notices;
  if (!findings.keptAsidePath.empty()) {
    notices << tr2("The record list could not be read; it was kept aside as %1", "无法读取记录列表，已另存为 %1")
                   .arg(qs(findings.keptAsidePath));
  }
  if (!findings.recovered.empty()) {
    QStringList names;
    for (const std::string& name : findings.recovered) names << qs(name);
    notices << tr2("Recovered from unfinished recordings: %1", "已从未完成的记录中恢复：%1")
                   .arg(shortList(names, QStringLiteral(", ")));
  }
  if (!findings.listSaveError.empty()) {
    notices << tr2("The record list could not be saved (%1); the recovered records are listed again at the next start",
                   "无法保存记录列表（%1）；恢复的记录将在下次启动时再次列出")
                   .arg(qs(findings.listSaveError));
  }
  if (!findings.unreadable.empty()) {
    QStringList files;
    for (const auto& [file, reason] : findings.unreadable) {
      files << QStringLiteral("%1 (%2)").arg(QFileInfo(qs(file)).fileName(), qs(reason));
    }
    notices << tr2("Unfinished recordings that could not be read stay in the record folder: %1",
                   "无法读取的未完成记录留在记录文件夹中：%1")
                   .arg(shortList(files, QStringLiteral("; ")));
  }
  return notices;
}

}  // namespace quorvane

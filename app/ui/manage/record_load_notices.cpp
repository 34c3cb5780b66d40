/*
 * Turns the findings of a record list load into sentences for the user and remembers which
 * findings were told last. recordLoadNotices only formats, giving the same notices for the same
 * findings and language. untoldRecordLoadNotices puts a check in front of it: it builds a key from
 * the database and its findings, and gives an empty list when that key equals the last one.
 * Callers that show notices to the user go through the second, so that two of them do not repeat
 * each other.
 */
#include "app/ui/manage/record_load_notices.h"

#include <QFileInfo>
#include <cstdint>
#include <iterator>
#include <string>

#include "app/l10n/ui_text.h"
#include "app/model/number_text.h"
#include "app/ui/manage/records_common.h"

namespace quorvane {

namespace {

// The first few items joined, and how many more there are.
QString shortList(const QStringList& items, const QString& separator) {
  // Keeps a notice short however many files are involved: five names give the first three followed
  // by ", and 2 more", while exactly three are listed in full.
  constexpr qsizetype kNamed = 3;
  QString text = items.mid(0, kNamed).join(separator);
  if (items.size() > kNamed) text += tr2(", and %1 more", "，另有 %1 个").arg(items.size() - kNamed);
  return text;
}

// A size in bytes as the user reads it: whole bytes below 1 kB, else in kB, MB, GB or TB (powers of
// 1000) with one decimal below 10.
QString sizeText(uint64_t bytes) {
  // Handled apart so that small sizes stay exact: 999 reads "999 bytes", and 1000 is the first to
  // become "1.0 kB".
  if (bytes < 1000) return (bytes == 1 ? tr2("1 byte", "1 字节") : tr2("%1 bytes", "%1 字节").arg(bytes));
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // Rounded as shown, so 999.96 kB reads 1.0 MB rather than 1000 kB.
  while (unit + 1 < std::size(kUnits) && value >= 999.5) {
    // 12,345,678 bytes start as 12345.678 kB and pass here once to become 12.345678, shown as "12
    // MB". TB is the last unit, so larger values just grow in TB.
    value /= 1000.0;
    ++unit;
  }
  // The limit is 9.95 rather than 10 because of rounding: 9.94 shows as "9.9", while 9.96 with one
  // decimal would read "10.0" and is shown as "10" instead.
  return qs(formatF(value, value < 9.95 ? 1 : 0)) + QStringLiteral(" ") + QLatin1String(kUnits[unit]);
}

}  // namespace

// Each finding is tested on its own, so one load can give several notices, and their order here is
// the order in which they are shown.
QStringList recordLoadNotices(const DbRecordFile::LoadFindings& findings) {
  QStringList notices;
  if (findings.freed.files > 0) {
    const QString size = sizeText(findings.freed.bytes);
    notices << (findings.freed.files == 1 ? tr2("Removed 1 half-written file that a crash left behind (%1 freed)",
                                                "已删除 1 个因程序意外退出而未写完的文件（释放了 %1）")
                                                .arg(size)
                                          : tr2("Removed %1 half-written files that a crash left behind (%2 freed)",
                                                "已删除 %1 个因程序意外退出而未写完的文件（释放了 %2）")
                                                .arg(findings.freed.files)
                                                .arg(size));
  }
  if (!findings.keptAsidePath.empty()) {
    // Both values go into one arg call, which fills the places together. In chained calls, a "%2"
    // inside the first text would be taken for a place to fill.
    notices << tr2("The record list could not be read (%1); it was kept aside as %2",
                   "无法读取记录列表（%1），已另存为 %2")
                   .arg(tr2(findings.keptAsideWhy), qs(findings.keptAsidePath));
  }
  // The case of a reason without a path: the list was unreadable but no copy can be named. It
  // excludes the notice above, so the reason is told once.
  if (findings.keptAsidePath.empty() && !findings.keptAsideWhy.empty()) {
    notices << tr2("The record list could not be read (%1)", "无法读取记录列表（%1）").arg(tr2(findings.keptAsideWhy));
  }
  if (!findings.relisted.empty()) {
    const auto count = static_cast<qsizetype>(findings.relisted.size());
    notices << (count == 1 ? tr2("1 recording that the damaged list named was listed again from its file",
                                 "已根据文件重新列出损坏的列表中记载的 1 个记录")
                           : tr2("%1 recordings that the damaged list named were listed again from their files",
                                 "已根据文件重新列出损坏的列表中记载的 %1 个记录")
                                 .arg(count));
  }
  if (!findings.imported.empty()) {
    QStringList names;
    for (const std::string& name : findings.imported) names << qs(name);
    notices << tr2("Imported files whose entry had not been saved are listed: %1", "已列出条目未能保存的导入文件：%1")
                   .arg(shortList(names, tr2(", ", "，")));
  }
  if (!findings.renamed.empty()) {
    QStringList names;
    for (const std::string& name : findings.renamed) names << qs(name);
    notices << tr2("Renamed records whose entry had not been saved are listed: %1",
                   "已列出条目未能保存的重命名记录：%1")
                   .arg(shortList(names, tr2(", ", "，")));
  }
  if (!findings.extracted.empty()) {
    QStringList names;
    for (const std::string& name : findings.extracted) names << qs(name);
    notices << tr2("Extracts whose entry had not been saved are listed: %1", "已列出条目未能保存的提取记录：%1")
                   .arg(shortList(names, tr2(", ", "，")));
  }
  if (!findings.recovered.empty()) {
    QStringList names;
    for (const std::string& name : findings.recovered) names << qs(name);
    notices << tr2("Recovered from unfinished recordings: %1", "已从未完成的记录中恢复：%1")
                   .arg(shortList(names, tr2(", ", "，")));
  }
  if (!findings.listSaveError.empty()) {
    notices << tr2("The record list could not be saved (%1); the recovered records are listed again at the next start",
                   "无法保存记录列表（%1）；恢复的记录将在下次启动时再次列出")
                   .arg(tr2(findings.listSaveError));
  }
  if (!findings.unreadable.empty()) {
    QStringList files;
    // Only the file name is shown, without its folder, and each reason stays next to its file. The
    // items are joined with semicolons, so a comma within a reason does not look like the start of
    // another file.
    for (const auto& [file, reason] : findings.unreadable) {
      files << tr2("%1 (%2)", "%1（%2）").arg(QFileInfo(qs(file)).fileName(), tr2(reason));
    }
    notices << tr2("Unfinished recordings that could not be read stay in the record folder: %1",
                   "无法读取的未完成记录留在记录文件夹中：%1")
                   .arg(shortList(files, tr2("; ", "；")));
  }
  return notices;
}

// Remembers one key for the whole program, not one for each database: telling about a second
// database replaces the first one's key.
QStringList untoldRecordLoadNotices(const DbRecordFile& db) {
  // The findings told last, by database and content.
  static std::string told;
  const DbRecordFile::LoadFindings& findings = db.loadFindings();
  // The address tells apart two databases with equal findings; it is compared as a number and
  // never followed.
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(&db)) + '\n' + findings.keptAsidePath + '\n' +
                    std::to_string(findings.freed.files) + ' ' + std::to_string(findings.freed.bytes);
  for (const std::string& name : findings.recovered) key += '\n' + name;
  // The labels keep the lists apart: the same name moving from imported to renamed gives a
  // different key and is told again.
  for (const std::string& name : findings.relisted) key += "\nrelisted " + name;
  for (const std::string& name : findings.imported) key += "\nimported " + name;
  for (const std::string& name : findings.renamed) key += "\nrenamed " + name;
  for (const std::string& name : findings.extracted) key += "\nextracted " + name;
  // Uses the English reason whatever the active language, so switching languages does not make old
  // findings look new.
  for (const auto& [file, reason] : findings.unreadable) key += '\n' + file + '\t' + reason.en;
  if (key == told) return {};
  told = key;
  return recordLoadNotices(findings);
}

}  // namespace quorvane

/*
 * Turns the outcome of locking the data folder into a decision to run or to exit, with the text
 * that goes with it. claimDataFolder makes one lock attempt and reads the path, holder and reason
 * back from the same lock object. An exit is told here, in a box with its own event loop, so the
 * application object must exist and its main loop must not be running yet; a lock that failed is
 * handed back as a notice.
 */
#include "app/ui/shell/data_folder_claim.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

#include "app/l10n/ui_text.h"
#include "app/model/data_folder_lock.h"

namespace quorvane {
namespace {

// Without a display (tests, the offscreen platform) nobody could close the box.
bool showsWindows() {
  const QString platform = QGuiApplication::platformName();
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

}  // namespace

QString dataFolderBusyText(const std::string& folder, int64_t holder) {
  // A holder of 4121 gives " (process 4121)"; 0 or less gives an empty text, and the sentence
  // closes up because %1%2 has no space between.
  const QString process = holder > 0 ? tr2(" (process %1)", "（进程 %1）").arg(holder) : QString();
  // Both values go in through one arg call, so a "%2" inside the folder's name is not taken for a
  // placeholder.
  return tr2("Another copy of the program is already using the data folder %1%2. Close it first, or start with "
             "QUORVANE_DATA_DIR set to another folder.",
             "另一个程序副本正在使用数据文件夹 %1%2。请先关闭它，或将 QUORVANE_DATA_DIR 设为其他文件夹后再启动。")
      .arg(qs(folder), process);
}

QString lockFileRefusedText(const std::string& lockFile, const UserText& why) {
  return tr2("The data folder cannot be claimed: its lock file %1 is no regular file (%2), so a second copy of the "
             "program could use the folder at the same time. Remove it, or start with QUORVANE_DATA_DIR set to "
             "another folder.",
             "无法占用数据文件夹：其锁文件 %1 不是普通文件（%2），另一个程序副本可能同时使用该文件夹。请将其删除，或将 "
             "QUORVANE_DATA_DIR 设为其他文件夹后再启动。")
      .arg(qs(lockFile), tr2(why));
}

QString runningWithoutLockText(const std::string& lockFile, const UserText& why) {
  return tr2("The data folder could not be locked (%1: %2): nothing keeps a second copy of the program from using "
             "it at the same time.",
             "无法锁定数据文件夹（%1：%2）：无法阻止另一个程序副本同时使用它。")
      .arg(qs(lockFile), tr2(why));
}

DataFolderClaim claimDataFolder(DataFolderLock& lock, const std::string& folder) {
  QString text;
  // locked and failed return from inside the switch; busy and refused only fill text and share the
  // refusal below.
  switch (lock.lock(folder)) {
    case DataFolderLock::Outcome::locked: return {true, {}};
    case DataFolderLock::Outcome::failed:
      std::fprintf(stderr, "quorvane: %s; running without the lock of the data folder\n", lock.error().c_str());
      return {true, runningWithoutLockText(lock.path(), lock.reason())};
    case DataFolderLock::Outcome::busy: text = dataFolderBusyText(folder, lock.holder()); break;
    case DataFolderLock::Outcome::refused: text = lockFileRefusedText(lock.path(), lock.reason()); break;
  }
  std::fprintf(stderr, "quorvane: %s\n", text.toUtf8().constData());
  if (showsWindows()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvane"), text, QMessageBox::Ok);
    QObject::connect(&box, &QDialog::finished, qApp, &QCoreApplication::quit);
    // open() does not block; exec() holds the start here, with the local box alive, until the box
    // is closed.
    box.open();
    QApplication::exec();
  }
  return {false, {}};
}

}  // namespace quorvane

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
  const QString process = holder > 0 ? tr2(" (process %1)", "（进程 %1）").arg(holder) : QString();
  return tr2("Another copy of the program is already using the data folder %1%2. Close it first, or start with "
             "QUORVANE_DATA_DIR set to another folder.",
             "另一个程序副本正在使用数据文件夹 %1%2。请先关闭它，或将 QUORVANE_DATA_DIR 设为其他文件夹后再启动。")
      .arg(qs(folder), process);
}

bool claimDataFolder(DataFolderLock& lock, const std::string& folder) {
  switch (lock.lock(folder)) {
    case DataFolderLock::Outcome::locked: return true;
    case DataFolderLock::Outcome::failed:
      std::fprintf(stderr, "quorvane: %s; running without the lock of the data folder\n", lock.error().c_str());
      return true;
    case DataFolderLock::Outcome::busy: break;
  }
  const QString text = dataFolderBusyText(folder, lock.holder());
  std::fprintf(stderr, "quorvane: %s\n", text.toUtf8().constData());
  if (showsWindows()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvane"), text, QMessageBox::Ok);
    QObject::connect(&box, &QDialog::finished, qApp, &QCoreApplication::quit);
    box.open();
    QApplication::exec();
  }
  return false;
}

}  // namespace quorvane

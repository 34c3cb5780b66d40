/*
 * Looks for a reason why the data folder cannot be used, making the folder if it is missing, and
 * tells that reason on stderr and in the window's notices while the program goes on. A refused
 * start is a separate path: the caller brings the reason, and a message box runs in an event loop
 * of its own, so the application object must exist and its main loop must not be running yet.
 */
#include "app/ui/shell/data_folder_check.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/l10n/ui_text.h"
#include "app/model/system_error_text.h"
#include "app/ui/shell/kit/navigator.h"
#include "app/ui/shell/kit/widget_notification.h"

namespace quorvane {

std::optional<UserText> dataFolderProblem(const std::string& folder) {
  namespace fs = std::filesystem;
  // With ec passed in, failures do not throw. A path whose status cannot be read counts as not
  // existing and goes on to the creation below.
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return std::nullopt;
  if (fs::exists(status)) {
    return fillText(
        {"The data folder %1 is a file, not a folder: nothing the program keeps (settings, sensors, "
         "records) can be saved. Move the file away, or start with QUORVANE_DATA_DIR naming another "
         "folder.",
         "数据文件夹 %1 是一个文件而不是文件夹：程序的任何内容（设置、传感器、记录）都无法保存。请移走该文件，"
         "或用 QUORVANE_DATA_DIR 指定其他文件夹后再启动。"},
        {folder});
  }
  // Missing parents are made too, and ec is overwritten, so an error left by the status query no
  // longer counts.
  fs::create_directories(folder, ec);
  if (!ec && fs::is_directory(folder, ec)) return std::nullopt;
  // ec can be clear here although the path is still no folder; ENOTDIR then stands in, so that %2
  // names a cause.
  return fillText({"The data folder %1 cannot be made (%2): nothing the program keeps (settings, sensors, records) "
                   "can be saved. Start with QUORVANE_DATA_DIR naming a folder that can be written.",
                   "无法创建数据文件夹 %1（%2）：程序的任何内容（设置、传感器、记录）都无法保存。请用 "
                   "QUORVANE_DATA_DIR 指定一个可写的文件夹后再启动。"},
                  {folder, systemErrorText(ec ? ec.value() : ENOTDIR)});
}

void tellDataFolderProblem(Navigator* navigator, const std::string& folder) {
  const std::optional<UserText> problem = dataFolderProblem(folder);
  if (!problem) return;
  std::fprintf(stderr, "quorvane: %s\n", problem->en.c_str());
  navigator->notifications()->enqueue(tr2(*problem));
}

void refuseStart(const UserText& why) {
  const QString text = tr2(why);
  std::fprintf(stderr, "quorvane: %s\n", text.toUtf8().constData());
  // Without a display (tests, the offscreen platform) nobody could close the box.
  const QString platform = QGuiApplication::platformName();
  if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) return;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvane"), text, QMessageBox::Ok);
  // open() returns at once; exec() keeps the local box alive until finished quits the loop.
  QObject::connect(&box, &QDialog::finished, qApp, &QCoreApplication::quit);
  box.open();
  QApplication::exec();
}

}  // namespace quorvane

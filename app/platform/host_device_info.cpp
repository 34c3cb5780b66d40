/*
 * Reads what Qt and the environment tell about the host, and settles HOME and the documents folder
 * that data paths are built on. settleHomeFolder may change the process environment, so it has to
 * run before the provider set by installDocumentsFolder is asked, since Qt derives that location
 * from HOME.
 */
#include "app/platform/host_device_info.h"

#include <pwd.h>
#include <unistd.h>
#include <QStandardPaths>
#include <QString>
#include <QSysInfo>
#include <QtGlobal>

#include <cstdlib>
#include <vector>

#include "app/model/preference.h"

namespace quorvane {

DeviceInfo readHostDeviceInfo() {
  DeviceInfo info;
  info.name = QSysInfo::machineHostName().toStdString();
  // USER wins; USERNAME is read only when USER is unset or empty.
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  info.user = user.toStdString();
  info.os = QSysInfo::prettyProductName().toStdString();
  info.osVersion = QSysInfo::productVersion().toStdString();
  info.deviceId = QString::fromLatin1(QSysInfo::machineUniqueId()).toStdString();
  return info;
}

std::optional<UserText> settleHomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::nullopt;
  // Started without HOME (by a service, or from a bare environment): the folders under it would
  // otherwise lie at the root of the file system.
  const uid_t user = ::getuid();
  // Holds the strings that entry points to, so it must outlive the use of found->pw_dir.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when no entry matches, with found left null, so both are checked; a
  // relative home folder is refused too.
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    ::setenv("HOME", found->pw_dir, 1);
    return std::nullopt;
  }
  return fillText({"HOME is not set and the user database names no home folder for user %1, so the data folder "
                   "cannot be found. Start the program with HOME set, or with QUORVANE_DATA_DIR naming the data "
                   "folder.",
                   "HOME 未设置，且用户数据库中没有用户 %1 的主文件夹，因此找不到数据文件夹。请设置 HOME 后再启动程序，"
                   "或用 QUORVANE_DATA_DIR 指定数据文件夹。"},
                  {static_cast<long long>(user)});
}

void installDocumentsFolder() {
  Preference::setDocumentsDirectoryProvider([] {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.toStdString();
  });
}

}  // namespace quorvane

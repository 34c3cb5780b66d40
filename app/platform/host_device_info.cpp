#include "app/platform/host_device_info.h"

#include <QStandardPaths>
#include <QString>
#include <QSysInfo>
#include <QtGlobal>

#include "app/model/preference.h"

namespace quorvane {

DeviceInfo readHostDeviceInfo() {
  DeviceInfo info;
  info.name = QSysInfo::machineHostName().toStdString();
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  info.user = user.toStdString();
  info.os = QSysInfo::prettyProductName().toStdString();
  info.osVersion = QSysInfo::productVersion().toStdString();
  info.deviceId = QString::fromLatin1(QSysInfo::machineUniqueId()).toStdString();
  return info;
}

void installDocumentsFolder() {
  Preference::setDocumentsDirectoryProvider([] {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.toStdString();
  });
}

}  // namespace quorvane

/*
 * Hands a local path to the desktop as a file URL and returns whether Qt could pass it on.
 */
#include "app/platform/desktop_folder_opener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace quorvane {

bool DesktopFolderOpener::openFolder(const std::string& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace quorvane

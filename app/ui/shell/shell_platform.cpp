/*
 * Carries out the shell's requests to the desktop. The permission request is the one with a path
 * of its own: it collects explanations for what is not yet granted, shows them if there are some,
 * and then lets the helper ask. The link and device calls are passed straight on.
 */
#include "app/ui/shell/shell_platform.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/model/permission_helper.h"
#include "app/platform/host_device_info.h"
#include "app/platform/permission_dialog.h"
#include "app/ui/shell/kit/dialogs.h"

namespace quorvane {

void DesktopShellPlatform::requestSensorSamplePermissions(QWidget* context, std::function<void(bool)> done) {
  const std::vector<Permission> wanted{Permission::storage, Permission::microphone};
  const AppLocalizations& l10n = AppLocalizations::active();
  std::vector<std::string> explanations;
  for (Permission p : wanted) {
    auto status = permissions_.status(p);
    // A permanently denied permission gets no explanation, but it stays in wanted and is still
    // requested.
    if (status != PermissionStatus::granted && status != PermissionStatus::permanentlyDenied) {
      explanations.push_back(PermissionHelper::explanation(l10n, p));
    }
  }
  PermissionService& service = permissions_;
  // Captures the service and copies, not this, because it may run long after this call has
  // returned. The service must outlive an open dialog.
  auto ask = [&service, wanted, done] {
    // The explanation was accepted (or not needed): the same requests the helper makes.
    PermissionHelper helper(service, AppLocalizations::active(), [](const std::vector<std::string>&) { return true; });
    bool granted = helper.requestPermissions(wanted);
    if (done) done(granted);
  };
  // With nothing to explain, done is called before this function returns; otherwise it is called
  // after the dialog closes.
  if (explanations.empty()) {
    ask();
    return;
  }
  QMessageBox* box = createPermissionDialog(context, l10n, explanations);
  auto* ok = qobject_cast<QAbstractButton*>(box->property("okButton").value<QObject*>());
  QPointer<QAbstractButton> okButton(ok);
  openDialog(box, [box, okButton, ask, done](int) {
    // Without the okButton check, a missing button would equal a null clickedButton() and count as
    // consent. Closing without OK answers false and requests nothing.
    if (okButton && box->clickedButton() == okButton) {
      ask();
    } else if (done) {
      done(false);
    }
  });
}

void DesktopShellPlatform::openLink(const QString& url) {
  if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

DeviceInfo DesktopShellPlatform::deviceInfo() { return readHostDeviceInfo(); }

}  // namespace quorvane

/*
 * Builds the message box that explains permissions, with its texts taken from PermissionHelper,
 * and returns it without showing it.
 */
#include "app/platform/permission_dialog.h"

#include <QPushButton>

#include "app/l10n/ui_text.h"
#include "app/model/permission_helper.h"

namespace quorvane {

QMessageBox* createPermissionDialog(QWidget* parent, const AppLocalizations& l10n,
                                    const std::vector<std::string>& explanations) {
  auto* box = new QMessageBox(parent);
  box->setWindowTitle(qs(PermissionHelper::dialogTitle(l10n)));
  box->setText(qs(PermissionHelper::dialogContent(explanations)));
  box->addButton(qs(PermissionHelper::cancelText(l10n)), QMessageBox::RejectRole);
  auto* ok = box->addButton(qs(PermissionHelper::okText(l10n)), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  // Stored as a QObject pointer, so the OK button can be found from the box whatever the language
  // of its text.
  box->setProperty("okButton", QVariant::fromValue(static_cast<QObject*>(ok)));
  return box;
}

}  // namespace quorvane

#include "app/platform/permission_dialog.h"

#include <QAbstractButton>
#include <QPushButton>

#include <memory>

#include "app/l10n/ui_text.h"
#include "app/model/permission_helper.h"

namespace quorvane {
namespace {}  // namespace

QMessageBox* createPermissionDialog(QWidget* parent, const AppLocalizations& l10n,
                                    const std::vector<std::string>& explanations) {
  auto* box = new QMessageBox(parent);
  box->setWindowTitle(qs(PermissionHelper::dialogTitle(l10n)));
  box->setText(qs(PermissionHelper::dialogContent(explanations)));
  box->addButton(qs(PermissionHelper::cancelText(l10n)), QMessageBox::RejectRole);
  auto* ok = box->addButton(qs(PermissionHelper::okText(l10n)), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setProperty("okButton", QVariant::fromValue(static_cast<QObject*>(ok)));
  return box;
}

bool showPermissionRequiredDialog(QWidget* parent, const AppLocalizations& l10n,
                                  const std::vector<std::string>& explanations) {
  std::unique_ptr<QMessageBox> box(createPermissionDialog(parent, l10n, explanations));
  box->exec();
  auto* ok = qobject_cast<QAbstractButton*>(box->property("okButton").value<QObject*>());
  return ok && box->clickedButton() == ok;
}

}  // namespace quorvane

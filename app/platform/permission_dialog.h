#pragma once
#include <QMessageBox>

#include <string>
#include <vector>

#include "app/l10n/app_localizations.h"

namespace quorvane {

// The explanation dialog before permissions are asked: "Cancel" answers false, "OK" true,
// closing it any other way false.
QMessageBox* createPermissionDialog(QWidget* parent, const AppLocalizations& l10n,
                                    const std::vector<std::string>& explanations);

}  // namespace quorvane

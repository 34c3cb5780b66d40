#pragma once
// Asks for the microphone and storage permissions, explaining first why they are needed.

#include <functional>
#include <string>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/model/platform_services.h"

namespace quorvane {

class PermissionHelper {
 public:
  // Shows the "Permissions Required" dialog with the explanations; true for "OK".
  using ExplanationDialog = std::function<bool(const std::vector<std::string>& explanations)>;

  PermissionHelper(PermissionService& service, const AppLocalizations& l10n, ExplanationDialog dialog);

  // Storage, then the microphone.
  bool requestSensorSamplePermissions();
  // True when every permission is granted at the end. Permissions neither granted nor
  // permanently denied are explained first; a refused explanation asks the system nothing.
  bool requestPermissions(const std::vector<Permission>& permissions);
  bool isPermissionGranted(Permission permission);

  // The explanation of one permission in the given text set.
  static std::string explanation(const AppLocalizations& l10n, Permission permission);
  // The texts joined with line breaks: the dialog's content.
  static std::string dialogContent(const std::vector<std::string>& texts);
  static std::string_view dialogTitle(const AppLocalizations& l10n) {
    return l10n.text("Permissions Required", "需要以下权限");
  }
  static std::string_view cancelText(const AppLocalizations& l10n) { return l10n.text("Cancel", "取消"); }
  static std::string_view okText(const AppLocalizations& l10n) { return l10n.text("OK", "确定"); }

 private:
  PermissionService& service_;
  const AppLocalizations& l10n_;
  ExplanationDialog dialog_;
};

}  // namespace quorvane

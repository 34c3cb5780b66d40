/*
 * Obtains permissions in two passes over the list, with one shared explanation dialog between
 * them. Statuses are read from the service each time and not stored. The service and the text set
 * are held by reference, so both must outlive the helper.
 */
#include "app/model/permission_helper.h"

namespace quorvane {

PermissionHelper::PermissionHelper(PermissionService& service, const AppLocalizations& l10n, ExplanationDialog dialog)
    : service_(service), l10n_(l10n), dialog_(std::move(dialog)) {}

bool PermissionHelper::requestSensorSamplePermissions() {
  return requestPermissions({Permission::storage, Permission::microphone});
}

bool PermissionHelper::requestPermissions(const std::vector<Permission>& permissions) {
  std::vector<std::string> explanations;
  for (Permission p : permissions) {
    auto status = service_.status(p);
    // Permanently denied permissions add no explanation, but the second loop still requests them.
    if (status != PermissionStatus::granted && status != PermissionStatus::permanentlyDenied) {
      explanations.push_back(explanation(l10n_, p));
    }
  }
  // A missing dialog callback counts as a refusal when there is something to explain. With no
  // explanations the dialog is skipped.
  if (!explanations.empty() && !(dialog_ && dialog_(explanations))) return false;
  for (Permission p : permissions) {
    if (service_.status(p) == PermissionStatus::granted) continue;
    // The first permission not granted ends the loop; if storage is refused, the microphone is not
    // requested.
    if (service_.request(p) != PermissionStatus::granted) return false;
  }
  return true;
}

bool PermissionHelper::isPermissionGranted(Permission permission) {
  return service_.status(permission) == PermissionStatus::granted;
}

std::string PermissionHelper::explanation(const AppLocalizations& l10n, Permission permission) {
  switch (permission) {
    case Permission::storage:
      return std::string(l10n.text("Storage:\n  Recording data while analysising.",
                                   "访问设备上的照片和媒体:\n  在记录数据时需要使用存储权限，将数据写入文件并保存。"));
    case Permission::microphone:
      return std::string(l10n.text(
          "Microphone:\n  Sampling data with velumet(Data is transfered by velumet, which acts as a microphone).",
          "录音:\n  采集Velumet信号，Velumet通过模拟麦克风，将信号以音频信号方式传输。"));
  }
  // Reached only by a value without a case above, which gets an empty explanation.
  return "";
}

std::string PermissionHelper::dialogContent(const std::vector<std::string>& texts) {
  std::string content;
  for (const auto& text : texts) {
    if (!content.empty()) content += "\n";
    content += text;
  }
  return content;
}

}  // namespace quorvane

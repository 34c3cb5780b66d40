#pragma once
// The about screen: product name, version (pressed six times it turns on the debug row for this
// opening), the maker's contacts, the agreements and the rights notice.

#include "app/ui/shell/build_settings.h"
#include "app/ui/shell/kit/page.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class ShellPlatform;

class AboutPage : public Page {
  Q_OBJECT
 public:
  static constexpr const char* kVersion = "about.version";
  static constexpr const char* kPhone = "about.phone";
  static constexpr const char* kWebsite = "about.website";
  static constexpr const char* kEmail = "about.email";
  static constexpr const char* kDebug = "about.debug";
  static constexpr const char* kPrivacy = "about.privacy";
  static constexpr const char* kEula = "about.eula";
  static constexpr const char* kRights = "about.rights";
  // Presses on the version that turn on debug mode.
  static constexpr int kDebugPresses = 6;

  AboutPage(ShellPlatform& platform, BuildSettings settings);

  bool debugMode() const { return debugMode_; }
  int taps() const { return taps_; }

 protected:
  void onFirstShown() override;

 private:
  void versionPressed();
  void buildContacts();

  ShellPlatform& platform_;
  BuildSettings settings_;
  QString version_;
  QString buildNumber_;
  int taps_ = 0;
  bool debugMode_ = false;
  QPushButton* versionButton_;
  QVBoxLayout* contacts_;
  QWidget* contactList_ = nullptr;
};

// The support screen: a description of the computer and the plug-in's list of inputs.
class DebugPage : public Page {
  Q_OBJECT
 public:
  static constexpr const char* kDevice = "debug.device";
  static constexpr const char* kInputs = "debug.inputs";

  explicit DebugPage(ShellPlatform& platform);
  QString deviceText() const { return device_; }
  QString inputsText() const { return inputs_; }

 protected:
  void onFirstShown() override;

 private:
  void redraw();

  ShellPlatform& platform_;
  QString device_;
  QString inputs_;
  QLabel* deviceLabel_;
  QLabel* inputsLabel_;
};

}  // namespace quorvane

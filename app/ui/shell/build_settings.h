#pragma once
// What a build says about the program and its maker: the version and the contact and legal texts
// of the about screen, and the address of the online manual. Every text may be empty.

#include <QString>

namespace quorvane {

struct BuildSettings {
  QString version;      // the project's version, "1.2.3"
  QString buildNumber;  // "45"
  QString manualUrl;
  QString supportPhone;
  QString websiteUrl;
  QString websiteHost;  // shown for the website
  QString supportEmail;
  QString privacyUrl;
  QString eulaUrl;
  QString rightsEn;  // "Maker, 2020-2026"
  QString rightsZh;

  // The values this build was configured with.
  static BuildSettings current();
};

}  // namespace quorvane

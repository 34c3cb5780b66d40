#pragma once
// Names to the user every stored file that a write found unusable and kept aside, as a notice on
// the window, so a damaged settings or list file is never replaced in silence.

#include <QObject>
#include <QString>
#include <string>

#include "app/l10n/user_text.h"

namespace quorvane {

class Navigator;

// "<path> could not be used (<why>); it was kept aside ..." in the active language: as the kept
// file's name when it lies beside the path, else as its whole path; with no kept name, that it
// was left as it is (it is no regular file).
QString keptAsideText(const std::string& path, const std::string& keptAs, const UserText& why);

// While it lives, each kept-aside file is told on the navigator's window; the last one made is the
// one that tells.
class KeptAsideNotices : public QObject {
 public:
  explicit KeptAsideNotices(Navigator* navigator);
  ~KeptAsideNotices() override;

 private:
  Navigator* navigator_;
};

}  // namespace quorvane

#pragma once
#include "app/model/platform_services.h"

namespace quorvane {

// The system's preferred ui languages, as the toolkit resolves them.
class QtLocaleService : public LocaleService {
 public:
  std::vector<std::string> uiLanguages() const override;
};

}  // namespace quorvane

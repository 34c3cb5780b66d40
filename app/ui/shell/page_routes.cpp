#include "app/ui/shell/page_routes.h"

namespace quorvane {

const PageFactories& standardPageFactories() {
  // One line per screen:
  //   {Route::options, [](const RouteArgs& a) -> Page* { return new OptionsPage(*a.preference, *a.profile); }},
  static const PageFactories factories{};
  return factories;
}

}  // namespace quorvane

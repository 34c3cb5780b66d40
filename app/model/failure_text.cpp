/*
 * Words an exception by its dynamic type, falling back to its own what() text.
 */
#include "app/model/failure_text.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "app/model/system_error_text.h"

namespace quorvane {

UserText failureText(const std::exception& error) {
  if (const auto* told = dynamic_cast<const UserTextError*>(&error)) return told->text();
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
    const std::error_category& category = system->code().category();
    // Only these categories' values are looked up as errno numbers; a code from another category
    // would get an unrelated message, so it falls through.
    if (category == std::generic_category() || category == std::system_category()) {
      return systemErrorText(system->code().value());
    }
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return systemErrorText(ENOMEM);
  return {error.what(), "意外错误"};
}

}  // namespace quorvane

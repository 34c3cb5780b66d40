#pragma once
// A cursor on a spectrum graph. Only x is stored.

#include <cstdint>
#include <string>

namespace quorvane {

struct Cursor {
  double x = 0.0;      // Hz
  std::string name;    // "" for every cursor the profile makes
  int64_t index = -1;  // the bin or band the screen snapped it to; -1 until snapped

  // The same x and index, without the name.
  Cursor copy() const { return Cursor{x, "", index}; }
};

}  // namespace quorvane

#pragma once
// Helper of the fuzz targets that read a stored JSON document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/model/json.h"

namespace fuzzing {

// The input as a JSON document; nothing when it is not one.
inline std::optional<quorvane::Json> jsonInput(const uint8_t* data, size_t size) {
  try {
    return quorvane::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const quorvane::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace fuzzing

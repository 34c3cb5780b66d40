/*
 * Converts a channel to a JSON object and back and duplicates it, leaving the nested sensitivity
 * to that object's own methods.
 */
#include "app/model/input_channel.h"

namespace quorvane {

Json InputChannel::toMap() const {
  Json map = Json::object();
  map["sensitivity"] = sensitivity.toMap();
  map["enabled"] = enabled;
  return map;
}

void InputChannel::fromMap(const Json& map) {
  *this = InputChannel();
  // A missing or null key leaves the default set by the reset.
  if (const Json* s = json::optObject(map, "sensitivity")) sensitivity.fromMap(*s);
  if (auto e = json::optBool(map, "enabled")) enabled = *e;
}

InputChannel InputChannel::makeCopy() const {
  InputChannel copy;
  copy.enabled = enabled;
  copy.sensitivity = sensitivity.makeCopy();
  return copy;
}

}  // namespace quorvane

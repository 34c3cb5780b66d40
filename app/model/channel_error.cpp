/*
 * Builds the one-line text of a failed call, worded by its kind.
 */
#include "app/model/channel_error.h"

namespace quorvane {

std::string ChannelError::toString() const {
  switch (kind) {
    case Kind::notImplemented: return "No implementation found for method " + method + " on channel brelix";
    case Kind::badReply: return "Unexpected reply to " + method + ": " + message;
    case Kind::error: break;
  }
  // Code "7", message "busy" and text details "x" give "Error(7, busy, x)"; details of another
  // kind show only the kind's name.
  std::string text = "Error(" + code + ", " + message;
  if (const auto* detailText = details.getIf<std::string>()) {
    text += ", " + *detailText;
  } else if (!details.isNull()) {
    text += ", <";
    text += host::kindName(details);
    text += ">";
  }
  return text + ")";
}

}  // namespace quorvane

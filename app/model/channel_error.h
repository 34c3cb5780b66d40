#pragma once
// How a call on the plug-in's channel failed, as its caller sees it.

#include <string>

#include "host/encodable_value.h"

namespace quorvane {

struct ChannelError {
  enum class Kind {
    error,           // the plug-in answered with an error
    notImplemented,  // nobody answers that method
    badReply,        // the answer is not of the expected kind
  };
  Kind kind = Kind::error;
  std::string method;
  std::string code;
  std::string message;
  host::EncodableValue details;

  // One line for the debug screen and the log.
  std::string toString() const;
};

}  // namespace quorvane

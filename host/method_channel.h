#pragma once
// A named channel of method calls with the standard method codec.

#include <functional>
#include <memory>
#include <string>

#include "host/binary_messenger.h"
#include "host/method_result.h"
#include "host/standard_codec.h"

namespace host {

class MethodChannel {
 public:
  using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  MethodChannel(BinaryMessenger messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Thread-safe. Without a result the answer is not awaited.
  void invokeMethod(const std::string& method, const EncodableValue& arguments = EncodableValue(),
                    std::unique_ptr<MethodResult> result = nullptr) const;
  // nullptr removes the handler.
  void setMethodCallHandler(MethodCallHandler handler) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

}  // namespace host

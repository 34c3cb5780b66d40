#pragma once
// The answer to one method call. Whatever the holder does, exactly one answer goes out: the first
// one counts, later ones are ignored, and a result dropped unanswered answers "not implemented".

#include <functional>
#include <string>

#include "host/encodable_value.h"

namespace host {

class MethodResult {
 public:
  MethodResult() = default;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;
  virtual ~MethodResult() = default;

  void success(const EncodableValue& value = EncodableValue()) {
    if (claim()) onSuccess(value);
  }
  void error(const std::string& code, const std::string& message = std::string(),
             const EncodableValue& details = EncodableValue()) {
    if (claim()) onError(code, message, details);
  }
  void notImplemented() {
    if (claim()) onNotImplemented();
  }
  bool answered() const { return answered_; }

 protected:
  virtual void onSuccess(const EncodableValue& value) = 0;
  virtual void onError(const std::string& code, const std::string& message, const EncodableValue& details) = 0;
  virtual void onNotImplemented() = 0;

 private:
  bool claim() {
    if (answered_) return false;
    answered_ = true;
    return true;
  }
  bool answered_ = false;
};

// A result made of three callbacks, for the caller's side of InvokeMethod.
class MethodResultFunctions : public MethodResult {
 public:
  using SuccessFn = std::function<void(const EncodableValue&)>;
  using ErrorFn = std::function<void(const std::string&, const std::string&, const EncodableValue&)>;
  using NotImplementedFn = std::function<void()>;

  MethodResultFunctions(SuccessFn onSuccess, ErrorFn onError, NotImplementedFn onNotImplemented)
      : success_(std::move(onSuccess)), error_(std::move(onError)), notImplemented_(std::move(onNotImplemented)) {}

 protected:
  void onSuccess(const EncodableValue& value) override {
    if (success_) success_(value);
  }
  void onError(const std::string& code, const std::string& message, const EncodableValue& details) override {
    if (error_) error_(code, message, details);
  }
  void onNotImplemented() override {
    if (notImplemented_) notImplemented_();
  }

 private:
  SuccessFn success_;
  ErrorFn error_;
  NotImplementedFn notImplemented_;
};

}  // namespace host

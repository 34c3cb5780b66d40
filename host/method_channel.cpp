/*
 * Carries method calls and their answers as encoded envelopes over one named channel. The calling
 * side encodes the call and turns the reply envelope into one of the three outcomes of its result.
 * The receiving side decodes the call and gives the handler a result that encodes the answer into
 * respond. A call that cannot be decoded and a handler that throws are both answered with an error
 * envelope.
 */
#include "host/method_channel.h"

#include <cstdio>
#include <exception>

namespace host {
namespace {

// Encodes the handler's answer and hands it back through the messenger.
class ReplyingResult : public MethodResult {
 public:
  // Stores the count of exceptions in flight, not just whether there is one, so that a result
  // created during unwinding still works: made at 1 and dropped at 1 it answers, while a handler's
  // throw raises 0 to 1 and keeps it silent.
  explicit ReplyingResult(BinaryMessenger::Responder respond)
      : respond_(std::move(respond)), exceptionsAtStart_(std::uncaught_exceptions()) {}
  // Dropped unanswered: "not implemented". Dropped while an exception leaves the handler: the
  // channel's guard answers with the exception's text instead.
  ~ReplyingResult() override {
    // Does nothing when an answer was already claimed. It must be called here, as the overrides
    // are no longer reachable from the base destructor.
    if (std::uncaught_exceptions() == exceptionsAtStart_) notImplemented();
  }

 protected:
  void onSuccess(const EncodableValue& value) override { send(encodeSuccessEnvelope(value)); }
  void onError(const std::string& code, const std::string& message, const EncodableValue& details) override {
    send(encodeErrorEnvelope(code, message, details));
  }
  void onNotImplemented() override { send(encodeNotImplementedEnvelope()); }

 private:
  void send(const std::vector<uint8_t>& bytes) { respond_(bytes.data(), bytes.size()); }
  BinaryMessenger::Responder respond_;
  int exceptionsAtStart_;
};

std::string exceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::unique_ptr<MethodResult> result) const {
  auto bytes = encodeMethodCall(MethodCall{method, arguments});
  if (!result) {
    messenger_.send(name_, bytes);
    return;
  }
  // std::function needs a copyable lambda, which a captured unique_ptr would prevent. Sharing also
  // keeps the result usable here when the send is refused.
  std::shared_ptr<MethodResult> shared(std::move(result));
  std::string channel = name_;
  bool sent = messenger_.send(name_, bytes, [shared, channel](const uint8_t* data, size_t size) {
    std::string why;
    auto reply = decodeReplyEnvelope(data, size, &why);
    if (!reply) {
      shared->error("decode-error", "reply on " + channel + " cannot be decoded: " + why);
      return;
    }
    switch (reply->kind) {
      case MethodReply::Kind::success: shared->success(reply->value); break;
      case MethodReply::Kind::error: shared->error(reply->errorCode, reply->errorMessage, reply->errorDetails); break;
      case MethodReply::Kind::notImplemented: shared->notImplemented(); break;
    }
  });
  // The reply callback is not called for a refused send, so the error is delivered here, on the
  // calling thread, before invokeMethod returns.
  if (!sent) shared->error("channel-closed", "the messenger has shut down");
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_.setHandler(name_, nullptr);
    return;
  }
  std::string channel = name_;
  messenger_.setHandler(name_, [handler = std::move(handler), channel](const uint8_t* data, size_t size,
                                                                       BinaryMessenger::Responder respond) {
    // Takes a copy of respond, because the catch block needs its own once the result has moved
    // into the handler.
    auto result = std::make_unique<ReplyingResult>(respond);
    std::string why;
    auto call = decodeMethodCall(data, size, &why);
    if (!call) {
      std::fprintf(stderr, "method channel %s: undecodable call: %s\n", channel.c_str(), why.c_str());
      // This claims the answer, so the result's destructor adds no "not implemented" on return.
      result->error("decode-error", why);
      return;
    }
    try {
      handler(*call, std::move(result));
    } catch (...) {
      // A handler's exception ends at the channel: the caller hears it as an error (unless the
      // handler had answered already; the first answer counts).
      const std::string text = exceptionText(std::current_exception());
      std::fprintf(stderr, "method channel %s: %s failed: %s\n", channel.c_str(), call->method.c_str(), text.c_str());
      const auto bytes = encodeErrorEnvelope("exception", text, EncodableValue());
      respond(bytes.data(), bytes.size());
    }
  });
}

}  // namespace host

// The one failure convention of the core: a result that is either a value or a failure with the
// reason, which no caller may drop unread.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tessaro {

// What kind of thing went wrong, so that a front end can react (the Python module raises one
// exception class per kind); the reason says the rest, in words a bench engineer reads.
enum class FailureKind {
  kState,        // the session cannot do this now (no adapter open, nothing identified yet)
  kAdapter,      // an adapter could not be opened, or is gone
  kPermission,   // a missing privilege (CAP_NET_RAW)
  kSend,         // the link refused a frame
  kCapture,      // reading from the link failed
  kTimeout,      // nothing came in time (a frame, an acknowledgement)
  kFile,         // a file could not be read or written
  kInvalid,      // a value or a file's contents were refused
  kInterrupted,  // the operator stopped it
  kUnsupported,  // the camera's driver has no such operation
};

struct Failure {
  FailureKind kind = FailureKind::kState;
  std::string reason;
};

inline Failure Fail(FailureKind kind, std::string reason) {
  return Failure{kind, std::move(reason)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}            // NOLINT: a value converts to a result
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT: so does a failure

  bool Ok() const { return state_.index() == 0; }
  explicit operator bool() const { return Ok(); }

  T& Value() & {
    assert(Ok());
    return std::get<0>(state_);
  }
  const T& Value() const& {
    assert(Ok());
    return std::get<0>(state_);
  }
  T&& Value() && {
    assert(Ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  const Failure& Error() const {
    assert(!Ok());
    return std::get<1>(state_);
  }
  FailureKind Kind() const { return Error().kind; }
  const std::string& Reason() const { return Error().reason; }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: a failure converts

  bool Ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return Ok(); }

  const Failure& Error() const {
    assert(!Ok());
    return *failure_;
  }
  FailureKind Kind() const { return Error().kind; }
  const std::string& Reason() const { return Error().reason; }

 private:
  std::optional<Failure> failure_;
};

// The reason of a result, or an empty text when it succeeded.
template <typename T>
std::string ReasonOf(const Result<T>& result) {
  return result.Ok() ? std::string() : result.Reason();
}

}  // namespace tessaro

// Why a URL operation failed, and the result type that carries a value or that error.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace svg_sift::url {

// Why a parse failed; validation errors that do not end the parse are not kept.
enum class UrlError : std::uint8_t {
  MissingSchemeNonRelativeUrl,
  HostMissing,
  HostInvalid,  // forbidden code point, domain to ASCII failure, empty domain
  IPv4Invalid,
  IPv6Invalid,
  PortInvalid,
  PortOutOfRange,
  InputTooLong,
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(UrlError error) : error_(error) {}      // NOLINT: implicit by design
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  UrlError error() const { return error_; }

 private:
  std::optional<T> value_;
  UrlError error_ = UrlError::HostInvalid;
};

}  // namespace svg_sift::url

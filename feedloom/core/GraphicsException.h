// The exceptions of the picture code: every decoder, the quantiser and the
// resampler throw kinds of EGraphicsException, and the callers that turn
// pictures into book records catch that one type.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace feedloom {

class EGraphicsException : public std::exception {
public:
    explicit EGraphicsException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

class EInvalidBitCount final : public EGraphicsException {
public:
    EInvalidBitCount() : EGraphicsException("Invalid bit count") {}
};

class ESubscriptOutOfRange final : public EGraphicsException {
public:
    ESubscriptOutOfRange() : EGraphicsException("Subscript out of range") {}
};

// Raised to stop a long picture operation; the quantiser ends quietly on it.
class EGraphicsAbort final : public EGraphicsException {
public:
    EGraphicsAbort() : EGraphicsException("Operation aborted") {}
};

// Working buffers of picture code: a failed allocation is a picture that
// cannot be converted, not the end of the program.
template <typename T> void resizeOrThrow(std::vector<T>& v, size_t n, const T& value = T())
{
    try {
        v.assign(n, value);
    } catch (const std::bad_alloc&) {
        throw EGraphicsException("Out of memory");
    } catch (const std::length_error&) {
        throw EGraphicsException("Out of memory");
    }
}

} // namespace feedloom

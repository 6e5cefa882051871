#pragma once
// Error types of the platform layer. Every error is an exception carrying a
// clear message; EAbort is the silent one: it ends the operation in progress
// without any message (used once a refusal has already been shown).
#include <stdexcept>
#include <string>

namespace plat {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Silent abort: hosts drop it without showing anything.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace plat

// The toolkit's exception family: every setup procedure fails with one of
// these. The message is a byte string: English texts are ASCII, Vietnamese
// texts are UTF-8, paths are in the ANSI code page; whoever shows the
// message knows which it holds.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Stream and file errors, as the toolkit's streams raise them.
class EStreamError : public Exception { using Exception::Exception; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
// A resource of the program's own module that is not there.
class EResNotFound : public Exception { using Exception::Exception; };

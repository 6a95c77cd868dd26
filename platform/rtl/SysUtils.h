#pragma once
// Exceptions of the runtime layer. Every exception of the system derives from Exception.
#include "platform/rtl/Types.h"
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(const String& msg);
    ~Exception() override = default;
    const String& Message() const { return FMessage; }
    void SetMessage(const String& msg);
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    String FMessage;
    std::string FUtf8;
};

// Raised by conversions (StrToInt and friends) and by Format on a bad format or missing argument.
class EConvertError : public Exception { using Exception::Exception; };
class EStringListError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EInOutError : public Exception { using Exception::Exception; };
class EFOpenError : public Exception { using Exception::Exception; };
class EFCreateError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };
class EWriteError : public Exception { using Exception::Exception; };
class EThread : public Exception { using Exception::Exception; };
class EAbort : public Exception { using Exception::Exception; };
// Raised where an object is not of the class an operation needs (a component whose owner must be a form).
class EInvalidCast : public Exception { using Exception::Exception; };

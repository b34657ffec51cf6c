// The one exception type of the kernel: a message and an error code with a fixed printable
// name. Every kernel subsystem throws it on input or state it cannot handle; catchers print
// getFullMessage(). It lives in no namespace and deliberately has no base class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class cxex {
public:
    // Code 5 is unused on purpose: it prints like any value outside the table.
    enum ErrorCode : int32_t {
        NoError = 0,
        InvalidIndex = 1,
        InvalidDegree = 2,
        InvalidOperation = 3,
        InvalidInput = 4,
        OutOfBounds = 6,
        HighMultiplicity = 7,
        UnhandledCase = 8,
        NotManifold = 9,
        GenericError = 10,
    };

    // Separates an embedded decimal code from the message: "<code>" kCodeMarker "<message>".
    static constexpr std::string_view kCodeMarker{"!\x17\t", 3};

    // Without a marker in text, text is the message and code the code. With one, the number
    // before the first marker replaces code and the text after it is the message.
    cxex(std::string text, int code);

    // The fixed name of mCode; "Unknown error value" for anything outside the table.
    std::string getErrorName() const;
    // mMessage + " (" + getErrorName() + ")".
    std::string getFullMessage() const;

    const std::string& getMessage() const { return mMessage; }
    int32_t getCode() const { return mCode; }

    std::string mMessage;
    int32_t mCode;
};

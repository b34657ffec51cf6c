// The kernel's diagnostic channels: global output streams that hand the text gathered since
// the last flush, as one piece, to an output function. The wide channels of namespace cx print
// console lines; the narrow channels of namespace cx4 go through replaceable hooks.
#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace cx4 {

// A string buffer whose sync() passes the gathered text to Output and empties itself.
template <class CharT, void (*Output)(const CharT*), class Traits = std::char_traits<CharT>>
class basic_debugbuf : public std::basic_stringbuf<CharT, Traits> {
    using Base = std::basic_stringbuf<CharT, Traits>;

public:
    basic_debugbuf()
        : Base(std::ios_base::in | std::ios_base::out)
        , mOutput(Output)
    {
    }

    // Text written without a flush still reaches the output at the end.
    ~basic_debugbuf() override
    {
        try {
            handOver();
        } catch (...) {
        }
    }

protected:
    int sync() override
    {
        handOver();
        return 0;
    }

private:
    void handOver()
    {
        const std::basic_string<CharT, Traits> text = this->str();
        this->str(std::basic_string<CharT, Traits>());
        if (mOutput && !text.empty())
            mOutput(text.c_str());
    }

    void (*mOutput)(const CharT*);
};

// An output stream that owns one basic_debugbuf.
template <class CharT, void (*Output)(const CharT*), class Traits = std::char_traits<CharT>>
class basic_dostream : public std::basic_ostream<CharT, Traits> {
public:
    basic_dostream()
        : std::basic_ostream<CharT, Traits>(nullptr)
        , mBuffer(std::make_unique<basic_debugbuf<CharT, Output, Traits>>())
    {
        this->rdbuf(mBuffer.get());
    }
    ~basic_dostream() override = default;

    basic_dostream(const basic_dostream&) = delete;
    basic_dostream& operator=(const basic_dostream&) = delete;

private:
    std::unique_ptr<basic_debugbuf<CharT, Output, Traits>> mBuffer;
};

using OutputHook = void (*)(const char* text);

// The default sinks of the narrow channels.
void writeDebugToConsole(const char* text); // standard output, flushed, nothing added
void appendToDebugLog(const char* text);    // appended to debugLogPath(); dropped if it won't open
void discardOutput(const char* text);

// CX_DEBUG_LOG when set and not empty, else "C:/temp/corvex_debug.log".
std::string debugLogPath();

// Where the narrow channels go; a null hook discards the text.
extern OutputHook gDebugHook;
extern OutputHook gLogHook;
extern OutputHook gNoneHook;

// Puts the three hooks back to their default sinks.
void resetOutputHooks();

// Output functions of the narrow channels: each calls its hook.
void outputDebug(const char* text);
void outputLog(const char* text);
void outputNone(const char* text);

extern basic_dostream<char, outputDebug> debugStream;
extern basic_dostream<char, outputLog> logStream;
extern basic_dostream<char, outputNone> noneStream;

} // namespace cx4

namespace cx {

using cx4::basic_debugbuf;
using cx4::basic_dostream;

// Output functions of the wide channels: all but outputNone print the text as one console
// line (toNarrowForOutput, then std::endl on standard output).
void outputException(const wchar_t* text);
void outputDebug(const wchar_t* text);
void outputWarning(const wchar_t* text);
void outputError(const wchar_t* text);
void outputInfo(const wchar_t* text);
void outputPopup(const wchar_t* text);
void outputLog(const wchar_t* text);
void outputNone(const wchar_t* text);

extern basic_dostream<wchar_t, outputException> exceptionStream;
extern basic_dostream<wchar_t, outputDebug> debugStream;
extern basic_dostream<wchar_t, outputWarning> warningStream;
extern basic_dostream<wchar_t, outputError> errorStream;
extern basic_dostream<wchar_t, outputInfo> infoStream;
extern basic_dostream<wchar_t, outputPopup> popupStream;
extern basic_dostream<wchar_t, outputLog> logStream;
extern basic_dostream<wchar_t, outputNone> noneStream;

} // namespace cx

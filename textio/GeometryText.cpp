// The model text's hook-up to the geometry: the surface's text writer and reader are installed
// here, and the string, stream and file wrappers declared in surface/Geometry.h live here.
#include "foundation/SafeFileWrite.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"
#include "surface/SurfaceServices.h"
#include "textio/ModelTextReader.h"
#include "textio/ModelTextWriter.h"

#include <istream>
#include <ostream>
#include <streambuf>

namespace cx4 {

namespace {

bool readSurface(CorvexSurface& surface, std::istream& is)
{
    return ModelTextReader(surface).readText(is);
}

const bool gTextFormatInstalled = [] {
    installSurfaceTextFormat(&writeModelText, &readSurface);
    return true;
}();

// Reads a string where it is, without the copy a string stream makes; seeks within it, as the
// text reader does to hand an old format to its reader from the start.
class StringViewBuffer : public std::streambuf {
public:
    explicit StringViewBuffer(const std::string& text)
    {
        char* const start = const_cast<char*>(text.data()); // only ever read
        setg(start, start, start + text.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        off_type base = 0;
        if (way == std::ios_base::cur)
            base = gptr() - eback();
        else if (way == std::ios_base::end)
            base = egptr() - eback();
        const off_type target = base + offset;
        if (target < 0 || target > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

// Appends to a string where it is, so that a string written again reuses its memory instead
// of a string stream's growing copies.
class StringAppendBuffer : public std::streambuf {
public:
    explicit StringAppendBuffer(std::string& out) : mOut(out) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            mOut.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        mOut.append(text, static_cast<std::size_t>(count));
        return count;
    }

private:
    std::string& mOut;
};

} // namespace

void Geometry::writeToString(std::string& out) const
{
    out.clear();
    StringAppendBuffer buffer(out);
    std::ostream os(&buffer);
    try {
        writeText(os, "\n");
    } catch (...) {
        out.clear(); // never half a model
        throw;
    }
}

bool Geometry::readFromString(const std::string& text)
{
    StringViewBuffer buffer(text);
    std::istream is(&buffer);
    return readText(is);
}

void Geometry::writeToStream(std::ostream& os) const { writeText(os, "\n"); }

bool Geometry::readFromStream(std::istream& is) { return readText(is); }

void Geometry::writeToFile(const std::string& fileName) const
{
    std::string text;
    writeToString(text);
    writeFileSafely(fileName, text);
}

} // namespace cx4

// The model text's hook-up to the geometry: the surface's text writer and reader are installed
// here, and the string, stream and file wrappers declared in surface/Geometry.h live here.
#include "foundation/SafeFileWrite.h"
#include "surface/CorvexSurface.h"
#include "surface/Geometry.h"
#include "surface/SurfaceServices.h"
#include "textio/ModelTextReader.h"
#include "textio/ModelTextWriter.h"

#include <sstream>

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

} // namespace

void Geometry::writeToString(std::string& out) const
{
    std::ostringstream os;
    writeText(os, "\n");
    out = os.str();
}

bool Geometry::readFromString(const std::string& text)
{
    std::istringstream is(text);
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

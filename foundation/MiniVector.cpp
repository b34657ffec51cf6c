/*
 * Turns an index failure in a mini_vector into an assertion report whose function text names the
 * item type and capacity, such as "mini_vector<double,3>::operator []".
 */
#include "cx4/mini_vector"

#include "foundation/Assert.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace cx4::detail {

namespace {

// The item type as C++ spells it ("double", "unsigned int"), for the report's function text.
std::string itemTypeName(const std::type_info& item)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter; when it
    // fails, the mangled name is reported instead.
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(item.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(item.name());
}

} // namespace

void reportMiniVectorIndex(const std::type_info& item, std::size_t capacity, int32_t line,
                           const char* expression)
{
    const std::string function =
        "mini_vector<" + itemTypeName(item) + "," + std::to_string(capacity) + ">::operator []";
    assertFailed("Out of bounds index in mini_vector", "include/cx4/mini_vector", line,
                 function.c_str(), expression);
}

} // namespace cx4::detail

// Helpers of the geometry tests: matching assertion reports whatever their line number,
// readable failure output for the point types, and a reference Bezier evaluation.
#pragma once

#include "cx4/Point"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace cx4 {

inline void PrintTo(const Point<3, double, 1>& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ", " << p.w << ")";
}
inline void PrintTo(const Point<3, double, 0>& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}
inline void PrintTo(const Point<2, double, 1>& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ", " << p.w << ")";
}

} // namespace cx4

namespace cxtest {

// Bernstein form summed term by term: independent of de Casteljau's algorithm.
template <class T>
T bernstein(const std::vector<T>& c, double x)
{
    const int n = static_cast<int>(c.size()) - 1;
    T sum{};
    double binom = 1.0;
    for (int i = 0; i <= n; ++i) {
        sum = sum + (binom * std::pow(x, i) * std::pow(1 - x, n - i)) * c[i];
        binom = binom * (n - i) / (i + 1);
    }
    return sum;
}

// True when `report` is "Failed Assert: <message>\t<file>:<digits>\t<function>\tFailed: <expression>\n".
inline bool isReport(const std::string& report, const std::string& message, const std::string& file,
                     const std::string& function, const std::string& expression)
{
    const std::string head = "Failed Assert: " + message + "\t" + file + ":";
    const std::string tail = "\t" + function + "\tFailed: " + expression + "\n";
    if (report.size() <= head.size() + tail.size() || report.compare(0, head.size(), head) != 0 ||
        report.compare(report.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string line = report.substr(head.size(), report.size() - head.size() - tail.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace cxtest

// Reads a model text and checks it, tying each problem to the line of the text it comes from:
// the road of every model a user hands in (the cxm command, File > Open). The numbers the
// reader could not take and the check's sentences come back bounded, ready to be shown as
// "FILE:LINE: TEXT".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cx4 {

class CorvexSurface;

struct ModelProblem {
    uint64_t line = 0; // of the text, 1 = the header's; 0 when the problem names no line
    std::string text;  // one sentence, without a line end
};

struct ModelTextCheck {
    bool read = false;    // the text holds a model
    bool checked = false; // the validity check ran
    bool sound = false;   // and found nothing
    // The numbers the reader could not take, one warning each (their fields keep their
    // defaults): the first 20, then one line with line 0 counting the rest.
    std::vector<ModelProblem> unreadNumbers;
    uint64_t unreadNumberCount = 0;
    // What an old-format text held that the surface does not (nothing for "#CX0200" text):
    // each line its reader passed over, the first 20 of a kind with their lines, then one
    // entry with line 0 per kind counting the rest and one per kind of data the conversion
    // did not carry.
    std::vector<ModelProblem> oldTextReports;
    uint64_t oldLinesNotRead = 0;        // every line passed over, the counted ones included
    std::vector<std::string> notCarried; // the conversion's entries alone
    // The check's sentences as checkSurface bounds them, each with the line of the record
    // it names; the lines that count cut sentences come last, with line 0.
    std::vector<ModelProblem> problems;
};

// Replaces the surface by the text's model (as Geometry::readFromString does) and, when asked,
// runs the validity check on it. Exceptions of the reader pass out (cxex for a text in a
// format this build does not read).
ModelTextCheck readModelText(CorvexSurface& surface, std::string_view text, bool check);
// The same into result, which keeps what an old-format text's reader reported before it
// refused the text, when its exception passes out.
void readModelText(CorvexSurface& surface, std::string_view text, bool check, ModelTextCheck& result);

// "FILE:LINE: TEXT", or "FILE: TEXT" for a problem without a line.
std::string describeModelProblem(std::string_view file, const ModelProblem& problem);

} // namespace cx4

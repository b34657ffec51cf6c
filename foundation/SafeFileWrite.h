// Writing a whole file so that a failure never costs the old content: every file the
// kernel, the platform and the tools write (model text, part files, the registry file, cxm's
// output) goes through writeFileSafely.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cx4 {

// Replaces the content of the file at path with bytes, or throws cxex (naming the path and
// the system's reason) and leaves the file as it was.
// - A regular file is written to a new temporary file in its own folder (a random name,
//   created exclusively, so a planted symbolic link is never followed), synced and renamed
//   over it. The new file keeps the old one's permission bits and, where allowed, its owner.
// - A symbolic link is written through to its final target; the link stays a link.
// - A file with several hard links is written in place once the complete temporary copy
//   has shown that the content fits, so every name keeps seeing the same file. Should that
//   in-place write still fail, the error names the temporary file, which is then kept: it
//   holds the complete new content.
// - A path to one of this process's open files (/dev/stdout, /dev/fd/N) is written to that
//   descriptor, after what the process wrote there before. Anything else that exists and is
//   no regular file (a device, a fifo) is opened and written directly, as is another
//   process's open file (/proc/N/fd/M).
// A file that may not be written (no write permission) is refused like a failed write.
void writeFileSafely(const std::string& path, std::string_view bytes);

// For tests: the random part of the temporary file names comes from source (the default,
// random source again when empty). A temporary file is named "." + target name + "." +
// random part + ".tmp", in the target's folder.
void setTemporaryNameSource(std::function<std::string()> source);

} // namespace cx4

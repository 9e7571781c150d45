// Appends one record to a file that several processes may share and that an
// operator may rotate or remove at any time. The file is opened for each
// record, so a removed file is created again; a file it creates is readable
// and writable by its owner alone, whatever the process's umask (on Windows,
// private to the user); a file that exists keeps the access its operator
// gave it. The record goes out in one write, so records of processes
// writing at once never mix. The path is UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"

namespace kvar {

// A failure's message is the cause alone, for the caller to put after its
// own words: the system's error text, or "not a regular file".
Status append_record(const std::string& path, std::string_view record);

}  // namespace kvar

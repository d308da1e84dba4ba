// The drives of a POSIX system, read from a kernel mount table
// (/proc/self/mountinfo): the root, the file systems a person would open,
// and the home folder; pseudo file systems are left out.
#pragma once

#include "forms/os/Os.h"

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace forms::os {

// `labels` maps a device ("/dev/sdb1") to its volume label.
std::vector<Drive> drivesFromMountTable(std::istream& mountinfo, const std::map<std::string, std::string>& labels,
                                        const std::string& home);

} // namespace forms::os

#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// The process's resident memory as Linux reports it, for tests that bound
// what hostile input may make the viewer hold.

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
inline int64_t StatusKiB(const std::string& sField) {
    std::ifstream f("/proc/self/status");
    std::string sLine;
    while (std::getline(f, sLine)) {
        if (sLine.rfind(sField + ":", 0) == 0) {
            std::istringstream s(sLine.substr(sField.size() + 1));
            int64_t iKiB = -1;
            s >> iKiB;
            return iKiB;
        }
    }
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one; false where the
// system does not allow it.
inline bool ResetPeakResidentSize() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5" << std::flush;
    return bool(f);
}

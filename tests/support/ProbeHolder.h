#pragma once
// Runs hold-probe (tests/support/HoldProbe.cpp) and waits until it holds.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrel::testing {

class ProbeHolder {
public:
    // `launcher` goes before the probe's own command line (for example
    // unshare to hold from another mount namespace); `program` stands in
    // for the probe's path (a copy of it under another name).
    ProbeHolder(const std::string& mode, const std::string& path, std::vector<std::string> launcher = {},
                std::string program = {});
    ~ProbeHolder() { end(); }
    ProbeHolder(const ProbeHolder&) = delete;
    ProbeHolder& operator=(const ProbeHolder&) = delete;

    // The holding process (the probe itself, also behind a launcher that
    // execs it); -1 when it could not start or hold.
    pid_t pid() const { return ready_ ? pid_ : -1; }
    void end();

    // The probe built beside the tests.
    static std::string probePath();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace vantrel::testing

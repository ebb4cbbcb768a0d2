// The programs exported remotes are checked against (LIRC's irsimsend, ir-keytable, Python's
// tomllib), run as a shell would. Tests that need one skip when it is not installed.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace nec::remote::peers {

struct Run {
    int status = -1;
    std::string output;  // standard output and standard error together
};

inline Run Command(const std::string& command) {
    Run run;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    for (std::size_t n = 0; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        run.output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline bool HaveProgram(const std::string& name) {
    return Command("command -v " + name).status == 0;
}

// The system's Python when there is one: a version manager's shim on the path can take
// seconds to start.
inline std::string Python() {
    return Command("test -x /usr/bin/python3").status == 0 ? "/usr/bin/python3" : "python3";
}

inline bool HavePythonTomllib() {
    return Command(Python() + " -c 'import tomllib'").status == 0;
}

}  // namespace nec::remote::peers
#endif

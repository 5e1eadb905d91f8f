#pragma once

#include <string>
#include <vector>

// Runs a program to its end for a test: standard input from a string,
// standard output and standard error captured, a bound on the time. The
// program runs in a process group of its own; when the bound runs out the
// whole group is killed and the run counts as timed out.
class TProgramRun {
  public:
    std::vector<std::string> vArgs; // vArgs[0] is the program (looked up in PATH)
    std::string sInput;             // written to standard input, which is then closed
    int iTimeoutMS = 60000;

    // Filled by Run.
    bool bStarted = false;
    bool bTimedOut = false;
    // The exit status, or -1 when the program did not exit normally
    // (killed, crashed, timed out, not started).
    int iExitCode = -1;
    std::string sOutput;
    std::string sError;
    double dSeconds = 0;

    // Runs the program; true when it started and exited within the bound.
    bool Run();
    // Program, arguments, exit code and both outputs, for failure messages.
    std::string Describe() const;
};

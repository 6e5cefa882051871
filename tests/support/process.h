#pragma once
// Child processes of the tests: started with their output in files, never
// outliving the test program, waited for with a time limit.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace support {

// Starts args[0] with args in dir, standard input from /dev/null, standard
// output in outPath, standard error in errPath (appended to when
// appendErr), and the variables of `environment` ("NAME=value") added to
// this process's. Raises when it cannot fork.
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& outPath,
            const std::string& errPath, const std::vector<std::string>& environment = {}, bool appendErr = false);

// Its exit status, or -1 when it died of a signal or had to be killed: past
// the limit it gets SIGKILL, and timedOut says so.
int WaitFor(pid_t pid, std::chrono::milliseconds limit, bool& timedOut);

}  // namespace support

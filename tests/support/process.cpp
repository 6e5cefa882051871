/*
 * Starts a child with fork and exec, its streams redirected to files, and waits for it by polling.
 * Spawn does not tell whether the program could be started; that shows in the exit status WaitFor
 * returns: 126 when the files or the folder failed, 127 when exec did.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace support {

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& outPath,
            const std::string& errPath, const std::vector<std::string>& environment, bool appendErr) {
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    // These pointers lead into args, which must stay unchanged until the child has called execv.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int errFlags = O_WRONLY | O_CREAT | (appendErr ? O_APPEND : O_TRUNC);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlive a test program that died
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), errFlags, 0600);
        // The files are opened before chdir, so relative output paths count from the parent's
        // folder, but a relative args[0] from dir. _exit leaves the parent's copied stdio buffers
        // unflushed, which would otherwise be written twice.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int WaitFor(pid_t pid, std::chrono::milliseconds limit, bool& timedOut) {
    timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // There is no such child to wait for, for instance because it was already collected.
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait needs no limit; it collects the child so that
            // no zombie remains.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace support

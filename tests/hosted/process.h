// Starting the programs a test needs (the scope, Xvfb, xdotool) and ending them by their pid.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hostedtest {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Launch {
    std::vector<std::string> args;          // args[0] is looked up on PATH
    std::map<std::string, std::string> env; // set on top of this process's environment
    std::string folder;                     // the working folder; empty: this one's
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    int keepFd = -1; // a descriptor the child inherits as it is
};

class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    ~Process() { kill(); }

    // False with errno-style reason in `error` when it could not start.
    bool start(const Launch& launch, std::string& error) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : launch.env) env[k] = v;
        std::vector<std::string> envText;
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, launch.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, launch.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!launch.folder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
        }
        int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            error = "cannot start " + launch.args[0] + ": " + std::strerror(rc);
            return false;
        }
        return true;
    }

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // The exit code, or nothing when it is still running after `timeout` (or died by a signal:
    // then -signal).
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            // Fine enough to time how soon a program ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // Ends it by its pid and reaps it.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

struct Finished {
    std::optional<int> code; // nothing: it had to be killed
    std::string out, err;
};

// Runs a program to its end (or kills it after `timeout`), with its output kept in files under
// `folder` named after `tag`, and gives back what it printed.
inline Finished runToEnd(Launch launch, const std::string& folder,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::string& tag = "run") {
    launch.stdoutPath = folder + "/" + tag + ".out";
    launch.stderrPath = folder + "/" + tag + ".err";
    if (launch.folder.empty()) launch.folder = folder;
    Finished f;
    Process p;
    std::string error;
    if (!p.start(launch, error)) {
        f.err = error;
        return f;
    }
    f.code = p.wait(timeout);
    p.kill();
    f.out = readFile(launch.stdoutPath);
    f.err = readFile(launch.stderrPath);
    return f;
}

} // namespace hostedtest

#pragma once
// Pipes between a test and the child processes it forks and kills.
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace korvex::testing {

inline void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Everything until the other end is closed (or its process is gone).
inline std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// One line without its "\n"; false at the end of the pipe.
inline bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (char c = 0; read(fd, &c, 1) == 1;) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Forks count children that each run body(child, waitForGo) and send back
// the text it answers (or "ERROR " and the message of what it raised).
// waitForGo() returns once the parent releases all children at the same
// moment: after forking them and running beforeGo(), with released() run
// just after. (A database connection the children should not share is opened
// in beforeGo: SQLite's locks do not survive being copied into a child.)
// Answers the texts in child order; a child that did not exit cleanly gives
// "(child failed)".
using TChildBody = std::function<std::string(int child, const std::function<void()>& waitForGo)>;
inline std::vector<std::string> RunChildrenTogether(int count, const TChildBody& body,
                                                    const std::function<void()>& beforeGo = {},
                                                    const std::function<void()>& released = {}) {
    int go[2];
    if (pipe(go) != 0) return {};
    std::vector<std::pair<pid_t, int>> children;
    for (int child = 0; child < count; ++child) {
        int out[2];
        if (pipe(out) != 0) break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            close(go[1]);
            std::string result;
            try {
                result = body(child, [&] {
                    char byte;
                    if (read(go[0], &byte, 1) != 1) _exit(4);
                });
            } catch (const std::exception& e) {
                result = std::string("ERROR ") + e.what();
            }
            WriteAll(out[1], result);
            _exit(0);
        }
        close(out[1]);
        if (pid > 0) children.emplace_back(pid, out[0]);
    }
    close(go[0]);
    if (beforeGo) beforeGo();
    WriteAll(go[1], std::string(static_cast<std::size_t>(count), 'g'));
    close(go[1]);
    if (released) released();
    std::vector<std::string> results;
    for (auto [pid, fd] : children) {
        results.push_back(ReadAll(fd));
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) results.back() = "(child failed)";
    }
    return results;
}

}  // namespace korvex::testing

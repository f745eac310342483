#pragma once
// A throwaway PostgreSQL server for tests and benchmarks: a new cluster in a
// temporary folder, reachable only through a socket in that folder (no TCP),
// run as the unprivileged "postgres" user when the caller is root (the server
// refuses to run as root). One server per process, started on first use and
// stopped at exit; a watchdog process stops it and removes the folder when
// this process ends any other way (a crash, a kill), so no server outlives
// the test program.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace korvex::testing {

class PgTestServer {
public:
    // The process's server, started on first use. It does not wait for the
    // disk (fsync off): the tests need no durability across a machine crash.
    static PgTestServer& Shared() {
        static PgTestServer server(false);
        return server;
    }
    // A server of its own that syncs every commit to disk, as a counting
    // centre's does (for benchmarks).
    static std::unique_ptr<PgTestServer> StartDurable() { return std::unique_ptr<PgTestServer>(new PgTestServer(true)); }

    // A new empty database of its own; answers its libpq connection string.
    std::string NewDatabase() {
        static std::atomic<int> counter{0};
        const std::string name = "korvex_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        Run(Bin("psql") + " -q -h " + Socket() + " -p " + kPort + " -U postgres -d postgres -c 'create database " +
            name + "'");
        return ConnectionOf(name);
    }
    std::string ConnectionOf(const std::string& database) const {
        return "host=" + Socket() + " port=" + kPort + " dbname=" + database + " user=postgres";
    }
    // Runs one SQL command through psql on the given database (for test setup).
    void Psql(const std::string& database, const std::string& sql) const {
        Run(Bin("psql") + " -q -v ON_ERROR_STOP=1 -h " + Socket() + " -p " + kPort + " -U postgres -d " + database +
            " -c \"" + sql + "\"");
    }

    ~PgTestServer() {
        if (getpid() != FOwner) return;  // a forked child never stops its parent's server
        Stop();
        if (FWatchdogPipe >= 0) close(FWatchdogPipe);
        if (FWatchdog > 0) waitpid(FWatchdog, nullptr, 0);
    }
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    const std::string& Folder() const { return FFolder; }

private:
    static constexpr const char* kPort = "5432";  // private: only the folder's socket answers

    explicit PgTestServer(bool durable) : FOwner(getpid()) {
        char pattern[] = "/tmp/korvex-pg-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        FFolder = pattern;
        std::filesystem::create_directories(Socket());
        FAsRoot = geteuid() == 0;
        if (FAsRoot) Run("chown -R postgres " + FFolder);
        StartWatchdog();
        Run(Bin("initdb") + " -D " + FFolder + "/data -A trust -U postgres -E UTF8 --locale=C.UTF-8 -N >" + FFolder +
            "/initdb.log 2>&1");
        Run(Bin("pg_ctl") + " -D " + FFolder + "/data -l " + FFolder + "/server.log -o \"-p " + kPort + " -k " +
            Socket() + " -c listen_addresses='' -c max_connections=60" +
            (durable ? "" : " -c fsync=off") + "\" -w start >/dev/null");
        FRunning = true;
    }

    std::string Socket() const { return FFolder + "/sock"; }
    std::string Bin(const std::string& tool) const {
        const std::string path = "/usr/lib/postgresql/15/bin/" + tool;
        return FAsRoot ? "runuser -u postgres -- " + path : path;
    }
    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    }

    void Stop() {
        if (!FRunning) return;
        FRunning = false;
        std::system((Bin("pg_ctl") + " -D " + FFolder + "/data -m immediate -w stop >/dev/null 2>&1").c_str());
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }

    // A child that waits for this process's end (its pipe closes then) and
    // stops the server if it still runs.
    void StartWatchdog() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const std::string stop = Bin("pg_ctl") + " -D " + FFolder + "/data -m immediate -w stop >/dev/null 2>&1; rm -rf " + FFolder;
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            close(fds[1]);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != fds[0]) close(fd);
            signal(SIGINT, SIG_IGN);
            char byte;
            while (read(fds[0], &byte, 1) > 0) {
            }
            execl("/bin/sh", "sh", "-c", stop.c_str(), static_cast<char*>(nullptr));
            _exit(1);
        }
        close(fds[0]);
        FWatchdog = pid;
        FWatchdogPipe = fds[1];
    }

    pid_t FOwner;
    std::string FFolder;
    bool FAsRoot = false;
    bool FRunning = false;
    pid_t FWatchdog = -1;
    int FWatchdogPipe = -1;
};

}  // namespace korvex::testing

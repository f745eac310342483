// The throwaway server of the tests: it answers on its own socket, and it is
// gone with its folder when the program that started it ends, normally or by
// a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "PgTestServer.h"

using namespace korvex::testing;

namespace {

// The server's process id, from the first line of its pid file.
pid_t ServerPid(const std::string& folder) {
    std::ifstream in(folder + "/data/postmaster.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

bool GoneWithin(pid_t pid, const std::string& folder, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (kill(pid, 0) != 0 && errno == ESRCH && !std::filesystem::exists(folder)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A child starts a server, creates a database, reports its folder and then
// ends normally or waits to be killed.
void ServerOutlivesNothing(bool killed) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        std::string line;
        try {
            PgTestServer& server = PgTestServer::Shared();
            server.NewDatabase();
            line = server.Folder() + "\n";
        } catch (const std::exception& e) {
            line = std::string("ERROR ") + e.what() + "\n";
        }
        WriteAll(out[1], line);
        if (killed) for (;;) pause();
        std::exit(0);  // static destructors stop the server
    }
    close(out[1]);
    std::string folder;
    ASSERT_TRUE(ReadLine(out[0], folder));
    ASSERT_EQ(folder.rfind("/tmp/korvex-pg-", 0), 0u) << folder;
    const pid_t server = ServerPid(folder);
    ASSERT_GT(server, 0);
    EXPECT_EQ(kill(server, 0), 0) << "the server runs while its program does";
    if (killed) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    EXPECT_TRUE(GoneWithin(server, folder, 20)) << "server " << server << " or " << folder << " left behind";
}

TEST(PgTestServerTest, StoppedWhenItsProgramEnds) { ServerOutlivesNothing(false); }
TEST(PgTestServerTest, StoppedWhenItsProgramIsKilled) { ServerOutlivesNothing(true); }

}  // namespace

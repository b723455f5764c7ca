// The throwaway PostgreSQL cluster that scripts/test.sh starts (scripts/pg-cluster.sh): its
// socket folder, port and user from the environment. Tests of the database-server kind
// skip when no cluster runs.
#pragma once

#include <cstdlib>
#include <string>

namespace gdbtest {

struct ServerCluster {
    std::string socket;  // the folder of the server's Unix socket
    std::string port;
    std::string user;  // its password is in PGPASSFILE

    // The cluster the environment names; false when there is none.
    static bool Find(ServerCluster& out) {
        const char* socket = std::getenv("QUORVEL_PG_SOCKET");
        const char* port = std::getenv("QUORVEL_PG_PORT");
        const char* user = std::getenv("QUORVEL_PG_USER");
        if (!socket || !*socket || !port || !user) return false;
        out = ServerCluster{socket, port, user};
        return true;
    }
};

}  // namespace gdbtest

// Skips the test when no cluster runs; else fills `cluster`.
#define QUORVEL_NEED_SERVER(cluster)                                                          \
    do {                                                                                      \
        if (!::gdbtest::ServerCluster::Find(cluster)) GTEST_SKIP() << "no PostgreSQL cluster"; \
    } while (0)

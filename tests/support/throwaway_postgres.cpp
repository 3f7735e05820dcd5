// SPDX-License-Identifier: MIT
#include "support/throwaway_postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#ifndef PELMORA_TEST_SCRATCH
#define PELMORA_TEST_SCRATCH "/tmp"
#endif

namespace pelmora::test {

namespace fs = std::filesystem;

namespace {

// Debian keeps each major version's programs apart; the newest wins.
std::string FindServerPrograms()
{
    // A folder given this way wins over the search and is returned unchecked; Start looks for
    // pg_ctl in it.
    if (const char* bin = std::getenv("PELMORA_PG_BIN"); bin != nullptr && bin[0] != '\0')
        return bin;
    std::string best;
    int bestVersion = -1;
    std::error_code error;
    // With an error_code, a missing folder gives an empty range instead of an exception, and the
    // result is then "".
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string version = entry.path().filename().string();
        if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Versions compare as numbers, since as text "9" would beat "15".
        if (fs::exists(entry.path() / "bin" / "initdb") && std::stoi(version) > bestVersion) {
            bestVersion = std::stoi(version);
            best = (entry.path() / "bin").string();
        }
    }
    return best;
}

// The end of a program's log, for a reason to show where the log itself
// cannot be read (inside the test VM).
std::string LastLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string text;
    // Of 30 lines, this starts at index 18 and keeps the last 12. The size test comes first
    // because the unsigned subtraction would wrap on a shorter log.
    for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
        text += (text.empty() ? "" : " | ") + lines[i];
    return text;
}

constexpr std::size_t kMaxSocketPath = 100;  // sun_path holds 108 bytes with the file name

}  // namespace

bool PostgresRequired()
{
    // Only the exact value 1 counts; unset or any other text means not required.
    const char* required = std::getenv("PELMORA_REQUIRE_POSTGRES");
    return required != nullptr && std::string(required) == "1";
}

ThrowawayPostgres& ThrowawayPostgres::Shared()
{
    // The first call builds the server, and the static's destructor stops it at normal program
    // exit.
    static ThrowawayPostgres server;
    return server;
}

ThrowawayPostgres::ThrowawayPostgres() : ownerPid_(getpid())
{
    running_ = Start();
}

// Forks, and the child becomes the server's user, sends its output to commands.log and runs the
// program. Besides the program's own code, the result is 126 when the change of user failed, 127
// when the program could not be run, and -1 when the fork or wait failed or a signal ended the
// child.
int ThrowawayPostgres::RunAsServerUser(const std::string& program, const std::vector<std::string>& arguments) const
{
    const std::string log = folder_ + "/commands.log";
    const pid_t child = fork();
    if (child == 0) {
        // The groups must go first: after setuid the child is no longer root and could not change
        // them.
        if (asRoot_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            _exit(126);
        // Opened after the change of user, so a new log belongs to the server's user. The dup2
        // copies survive execv, while O_CLOEXEC closes the original.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        std::vector<std::string> all = {bin_ + "/" + program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // These pointers lead into the strings of `all`, which must not change from here to execv.
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the static destructors and exit handlers that the child inherited from the
        // test program.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every failure sets reason_ before returning false, because Available() judges by reason_ alone.
bool ThrowawayPostgres::Start()
{
    bin_ = FindServerPrograms();
    if (bin_.empty() || !fs::exists(bin_ + "/pg_ctl")) {
        reason_ = "the PostgreSQL server programs (initdb, pg_ctl) are not installed: install the Debian package "
                  "postgresql";
        return false;
    }
    asRoot_ = geteuid() == 0;
    if (asRoot_) {
        const passwd* user = getpwnam("postgres");
        if (user == nullptr) {
            reason_ = "running as root, and there is no postgres user to run the server as (the server refuses root)";
            return false;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
    }

    // Under the build tree when the server's user can reach it, else in /tmp.
    std::error_code error;
    fs::create_directories(PELMORA_TEST_SCRATCH, error);
    folder_ = std::string(PELMORA_TEST_SCRATCH) + "/postgres-" + std::to_string(getpid());
    // A folder left by an earlier process with the same ID would make create_directory return
    // false, and the build tree would be passed over.
    fs::remove_all(folder_, error);
    bool reachable = fs::create_directory(folder_, error);
    if (reachable && asRoot_) {
        reachable = chown(folder_.c_str(), uid_, gid_) == 0;
        // Root can enter any folder, so its own check would prove nothing. A child becomes the
        // server's user and tries, which also finds a parent folder that shuts that user out.
        const pid_t probe = fork();
        if (probe == 0)
            _exit(setgid(gid_) == 0 && setuid(uid_) == 0 && access(folder_.c_str(), R_OK | W_OK | X_OK) == 0 ? 0 : 1);
        int status = 1;
        reachable = reachable && probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    }
    if (!reachable) {
        fs::remove_all(folder_, error);
        // mkdtemp fills in the X's and creates the folder for its caller alone, hence the chown
        // below when running as root.
        char scratch[] = "/tmp/pelmora-postgres-XXXXXX";
        if (mkdtemp(scratch) == nullptr) {
            reason_ = "no folder for the test server's data";
            return false;
        }
        folder_ = scratch;
        if (asRoot_ && chown(folder_.c_str(), uid_, gid_) != 0) {
            reason_ = "cannot hand the test server's folder to the postgres user";
            return false;
        }
    }
    socketDir_ = folder_;
    // The 20 leaves room for a slash and the socket's file name, .s.PGSQL.5432. A folder of 80
    // characters just fits; one of 81 moves the socket to /tmp.
    if (socketDir_.size() + 20 > kMaxSocketPath) {
        char scratch[] = "/tmp/pelmora-pgsock-XXXXXX";
        if (mkdtemp(scratch) == nullptr || (asRoot_ && chown(scratch, uid_, gid_) != 0)) {
            reason_ = "no folder for the test server's socket";
            return false;
        }
        extraSocketDir_ = socketDir_ = scratch;
    }

    const std::string data = folder_ + "/data";
    // The superuser's name must match the one in Uri(), and trust makes the server accept any
    // password. Skipping syncs costs only crash safety, which throwaway data does not need.
    if (RunAsServerUser("initdb", {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--no-locale",
                                   "--no-sync"}) != 0) {
        reason_ = "initdb failed (see " + folder_ + "/commands.log): " + LastLines(folder_ + "/commands.log");
        return false;
    }
    {
        // Appending keeps the file's owner.
        std::ofstream conf(data + "/postgresql.conf", std::ios::app);
        // The last setting of a name wins in postgresql.conf, so appending overrides what initdb
        // wrote. Without TCP the port still names the socket file and must match the one in Uri().
        conf << "\nlisten_addresses = ''\nunix_socket_directories = '" << socketDir_
             << "'\nport = 5432\nfsync = off\nmax_connections = 40\n";
    }
    // With -w, pg_ctl returns once the server accepts connections or 60 seconds have passed, so
    // tests can connect straight away.
    if (RunAsServerUser("pg_ctl", {"start", "-w", "-t", "60", "-D", data, "-l", folder_ + "/server.log"}) != 0) {
        reason_ = "the test server did not start (see " + folder_ + "/server.log): " + LastLines(folder_ + "/server.log");
        return false;
    }
    return true;
}

ThrowawayPostgres::~ThrowawayPostgres()
{
    // A forked child of a test shares this object but not the server.
    if (getpid() != ownerPid_)
        return;
    // The server must stop before its folder is removed. After a Pause() this stop finds nothing
    // to stop, and its result is ignored.
    if (running_)
        RunAsServerUser("pg_ctl", {"stop", "-w", "-m", "fast", "-D", folder_ + "/data"});
    std::error_code error;
    if (!folder_.empty() && (running_ || !reason_.empty()))
        fs::remove_all(folder_, error);
    if (!extraSocketDir_.empty())
        fs::remove_all(extraSocketDir_, error);
}

bool ThrowawayPostgres::Restart()
{
    // Fast mode disconnects the clients instead of waiting for them to leave.
    return running_ && RunAsServerUser("pg_ctl", {"restart", "-w", "-t", "60", "-m", "fast", "-D", folder_ + "/data",
                                                  "-l", folder_ + "/server.log"}) == 0;
}

bool ThrowawayPostgres::Pause()
{
    // running_ stays true, as it records that Start succeeded, not that the server is up now;
    // Resume() relies on it.
    return running_ && RunAsServerUser("pg_ctl", {"stop", "-w", "-t", "60", "-m", "fast", "-D", folder_ + "/data"}) == 0;
}

bool ThrowawayPostgres::Resume()
{
    return running_ && RunAsServerUser("pg_ctl", {"start", "-w", "-t", "60", "-D", folder_ + "/data", "-l",
                                                  folder_ + "/server.log"}) == 0;
}

std::string ThrowawayPostgres::Uri(const std::string& database, const std::string& password) const
{
    std::string user = "postgres";
    if (!password.empty())
        user += ":" + password;
    // The host is left empty in its usual place because a socket folder's slashes would not fit
    // there; libpq takes it from the host parameter instead.
    return "postgresql://" + user + "@/" + database + "?host=" + socketDir_ + "&port=5432";
}

std::string ThrowawayPostgres::Exec(const std::string& uri, const std::string& sql) const
{
    PGconn* connection = PQconnectdb(uri.c_str());
    std::string error;
    if (PQstatus(connection) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before PQfinish, which is due even
        // when connecting failed.
        error = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            error = PQerrorMessage(connection);
        PQclear(result);
    }
    PQfinish(connection);
    return error;
}

std::string ThrowawayPostgres::Scalar(const std::string& uri, const std::string& sql) const
{
    PGconn* connection = PQconnectdb(uri.c_str());
    std::string value;
    if (PQstatus(connection) == CONNECTION_OK) {
        PGresult* result = PQexec(connection, sql.c_str());
        // The value belongs to the result and is copied before PQclear. An SQL NULL also gives "".
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    PQfinish(connection);
    return value;
}

std::string ThrowawayPostgres::CreateDatabase(const std::string& name, const std::string& password)
{
    // PostgreSQL folds an unquoted name to lower case while the URI keeps it as given, so only a
    // lower-case name such as record_4321_0 matches in both.
    const std::string error = Exec(Uri("postgres"), "CREATE DATABASE " + name);
    // EXPECT does not stop the test, so the URI is returned even when the creation failed.
    EXPECT_EQ(error, "") << "creating database " << name;
    return Uri(name, password);
}

}  // namespace pelmora::test

/*
 * Test helpers that run the update test server as a child process on the loopback address and read
 * back what it logged. A LocalUpdateServer writes its answers into answers.json in a fresh
 * temporary folder. It then starts python3 with the script, that config and a request log path,
 * and takes its port from the first line the child prints. The destructor sends SIGTERM, reaps the
 * child and deletes the folder. Requests() parses the log one JSON object per line, BodyBytes
 * turns a logged body back into bytes, and MakeTestCertificates builds the files that the tls
 * argument passes on as --tls.
 */
#pragma once
// Starts tests/update/update_test_server.py on a free port of 127.0.0.1 and stops it again;
// makes a test certificate authority and a server certificate signed by it for HTTPS.
#include <json/json.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>

namespace kalven::testing {

namespace fs = std::filesystem;

inline fs::path MakeTempFolder(const std::string& tag) {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern string itself becomes the folder
  // path; if mkdtemp fails, an empty path is returned.
  std::string pattern = (fs::temp_directory_path() / ("kalven-" + tag + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// Runs a program with arguments (no shell); true when it exits with 0.
inline bool RunQuietly(const std::vector<std::string>& argv) {
  // Everything the child needs is made before the fork: a threaded parent's child may not allocate.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  // A failed fork counts as a failed run.
  if (pid < 0) return false;
  if (pid == 0) {
    // Only output is silenced; if /dev/null cannot be opened, the child writes to the parent's
    // streams.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it; a child ended by a signal is reported as
  // failure by the check below.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct TestCertificates {
  fs::path caFile, certFile, keyFile;
  bool ok = false;
};

// A certificate authority and a server certificate for 127.0.0.1 and localhost, in folder.
inline TestCertificates MakeTestCertificates(const fs::path& folder) {
  TestCertificates c;
  c.caFile = folder / "ca.pem";
  c.certFile = folder / "server.pem";
  c.keyFile = folder / "server.key";
  const std::string caKey = (folder / "ca.key").string(), csr = (folder / "server.csr").string();
  const std::string ext = (folder / "ext.cnf").string();
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
  // The steps are chained with &&, so a failed step skips the rest and leaves ok false: first a
  // self-signed CA valid two days, then a server key with its signing request, then that request
  // signed by the CA using the extension file.
  c.ok = RunQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
                     c.caFile.string(), "-days", "2", "-subj", "/CN=Kalven Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
         RunQuietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyFile.string(), "-out", csr,
                     "-subj", "/CN=127.0.0.1"}) &&
         RunQuietly({"openssl", "x509", "-req", "-in", csr, "-CA", c.caFile.string(), "-CAkey", caKey,
                     "-CAcreateserial", "-out", c.certFile.string(), "-days", "2", "-extfile", ext});
  return c;
}

// A port nothing listens on (bound, then released).
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // Port 0 in the bind lets the kernel choose, and getsockname reads the chosen port back; once
  // the socket is closed nothing listens there, and 0 is returned if bind or getsockname fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class LocalUpdateServer {
 public:
  // answers: the server's config ({"answers": {...}, "default": {...}}).
  LocalUpdateServer(const fs::path& script, const Json::Value& answers, const TestCertificates* tls = nullptr) {
    folder_ = MakeTempFolder("updsrv");
    const fs::path config = folder_ / "answers.json";
    std::ofstream(config) << Json::writeString(Json::StreamWriterBuilder(), answers);
    log_ = folder_ / "requests.jsonl";
    std::vector<std::string> argv = {"python3", script.string(), "--config", config.string(), "--log", log_.string()};
    // With tls the script gets the certificate and key files, and callers then use Url(true).
    if (tls) argv.insert(argv.end(), {"--tls", tls->certFile.string(), tls->keyFile.string()});
    // The char pointers are built before fork so the child only has to exec.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int out[2];
    // If pipe fails, no child starts and port_ stays 0, so Running() is false.
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // The child's stdout becomes the pipe, which is how its port reaches the parent; stderr stays
    // inherited.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Reads until a newline arrives, the pipe reaches end of file (the child exited or could not
    // exec), or 15 seconds pass, polling every 100 ms.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // atoi stops at the newline, so "43121\n" gives 43121; no output or a non-number gives 0.
    port_ = std::atoi(line.c_str());
  }
  ~LocalUpdateServer() {
    // pid_ stays -1 when no fork happened, and then no signal is sent.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  LocalUpdateServer(const LocalUpdateServer&) = delete;
  LocalUpdateServer& operator=(const LocalUpdateServer&) = delete;

  // Only says a positive port was read at start; the child is not checked again.
  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url(bool https = false) const {
    return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  // Every request the server received so far.
  std::vector<Json::Value> Requests() const {
    std::vector<Json::Value> out;
    // The log is reread on each call, so every call sees all requests so far; a missing log yields
    // an empty list.
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      Json::Value v;
      std::istringstream s(line);
      Json::CharReaderBuilder b;
      std::string errors;
      // Lines that do not parse are skipped rather than failing the call.
      if (Json::parseFromStream(b, s, &v, &errors)) out.push_back(v);
    }
    return out;
  }

 private:
  fs::path folder_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The hex of the request body as the server logged it, back to bytes.
inline std::string BodyBytes(const Json::Value& request) {
  const std::string hex = request["body_hex"].asString();
  std::string out;
  // Each pair of hex digits becomes one byte, e.g. "4100" gives 'A' and a zero byte; an odd
  // trailing digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace kalven::testing

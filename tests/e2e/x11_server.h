// An X server of the test's own: Xvfb on a free display number (Xvfb picks it: -displayfd), at 96
// dots per inch (15 twips to the pixel), reachable only through its local socket and only with a
// fresh authorization cookie, stopped when the object goes (and when the test process dies).
// Nothing here talks to any other display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace irdesk::e2e {

class Xvfb {
 public:
  static constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

  // Starts the server, its authority file and log in `folder`, with one screen of each size in
  // `screens` ("WIDTHxHEIGHTxDEPTH"); several are side by side, one display with Xinerama.
  // started() tells whether it runs; error() says why not.
  explicit Xvfb(const std::string& folder, const std::vector<std::string>& screens = {"1280x1024x24"})
      : authority_(folder + "/Xauthority") {
    if (!MakeCookie() || !WriteAuthority()) {
      error_ = "cannot write the authority file " + authority_;
      return;
    }
    std::string program = FindProgram("Xvfb");
    if (program.empty()) {
      error_ = "Xvfb is not installed";
      return;
    }
    std::string log = folder + "/xvfb.log";
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {program, "-displayfd", "3", "-nolisten", "tcp", "-auth", authority_, "-dpi", "96"};
    for (size_t i = 0; i < screens.size(); ++i) {
      args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    }
    if (screens.size() > 1) args.push_back("+xinerama");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec. The server goes with the test process.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (logFd >= 0) {
        dup2(logFd, 1);
        dup2(logFd, 2);
      }
      dup2(numberPipe[1], 3);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(numberPipe[1]);
    if (pid_ < 0) {
      close(numberPipe[0]);
      error_ = "cannot start Xvfb";
      return;
    }
    std::string number = ReadNumber(numberPipe[0]);
    close(numberPipe[0]);
    if (number.empty()) {
      std::ifstream in(log);
      error_ = "Xvfb did not start: " + std::string(std::istreambuf_iterator<char>(in), {});
      return;
    }
    display_ = ":" + number;
  }

  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool started() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  // The display name, ":N".
  const std::string& display() const { return display_; }
  // The file to give clients as XAUTHORITY.
  const std::string& authority() const { return authority_; }
  // The cookie itself, for connections of this process (XSetAuthorization).
  const std::string& cookie() const { return cookie_; }

 private:
  static std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
      size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return "";
  }

  bool MakeCookie() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    cookie_.resize(16);
    return static_cast<bool>(random.read(cookie_.data(), static_cast<std::streamsize>(cookie_.size())));
  }

  // One entry of the Xauthority format: family FamilyWild (any address, any display number), so
  // that it serves whatever number Xvfb picks.
  bool WriteAuthority() {
    auto field = [](std::string& out, const std::string& bytes) {
      out.push_back(static_cast<char>(bytes.size() >> 8));
      out.push_back(static_cast<char>(bytes.size() & 0xFF));
      out += bytes;
    };
    std::string entry = "\xFF\xFF";
    field(entry, "");
    field(entry, "");
    field(entry, kCookieName);
    field(entry, cookie_);
    int fd = open(authority_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    return close(fd) == 0 && ok;
  }

  // The display number Xvfb writes once it accepts connections; empty after 10 s or at its end.
  static std::string ReadNumber(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return "";
      char buffer[32];
      ssize_t size = read(fd, buffer, sizeof buffer);
      if (size <= 0) return "";
      text.append(buffer, static_cast<size_t>(size));
    }
    text.erase(text.find('\n'));
    return text.find_first_not_of("0123456789") == std::string::npos ? text : "";
  }

  std::string authority_;
  std::string cookie_;
  std::string display_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace irdesk::e2e

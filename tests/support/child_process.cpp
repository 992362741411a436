/*
 * Runs an executable with its three standard streams bound to temporary files and reports how it
 * ended. start writes the input file, forks and execs; wait polls until the child ends or the
 * deadline passes, then reads the output files back and deletes them. A positive pid_ marks a
 * child that has not been reaped yet, and both wait and the destructor act on it.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace karvo {

namespace {

// A fresh empty temporary file; its path.
std::string temp_file(const char* tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("karvo-") + tag + "-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  // An empty path stands for failure; start tests for it and remove_file skips it.
  if (fd < 0) return {};
  ::close(fd);
  return buf.data();
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void remove_file(std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    // A signal can interrupt waitpid before the child is reaped, so the call is repeated on EINTR;
    // otherwise a zombie could remain.
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  remove_file(in_path_);
  remove_file(out_path_);
  remove_file(err_path_);
}

bool ChildProcess::start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& stdin_text) {
  result_ = ChildResult{};
  in_path_ = temp_file("in");
  out_path_ = temp_file("out");
  err_path_ = temp_file("err");
  if (in_path_.empty() || out_path_.empty() || err_path_.empty()) return false;
  {
    std::ofstream f(in_path_, std::ios::binary);
    f.write(stdin_text.data(), static_cast<std::streamsize>(stdin_text.size()));
  }
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> words;
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change once this loop has
  // begun.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The close-on-exec flag keeps these descriptors out of the new program; the copies dup2 makes
  // on 0, 1 and 2 do not inherit the flag and stay open.
  const int in = ::open(in_path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(out_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const int err = ::open(err_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (in < 0 || out < 0 || err < 0) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Failures after the fork can only show as exit codes: 126 for the directory or the
    // redirection, 127 for the exec. start has returned true by then, so callers find them in
    // exit_code.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  if (pid < 0) return false;
  pid_ = pid;
  result_.started = true;
  return true;
}

ChildResult ChildProcess::wait(std::chrono::milliseconds deadline) {
  // A second call, or one without a started child, returns the stored result at once.
  if (pid_ <= 0) return result_;
  const auto until = std::chrono::steady_clock::now() + deadline;
  int st = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which leads on to the deadline test and a 2 ms
    // sleep.
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      result_.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Cleared once the child is reaped, since the system may give the number to another process that
  // the destructor would then kill.
  pid_ = -1;
  if (WIFEXITED(st)) {
    result_.exited = true;
    result_.exit_code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    result_.signal = WTERMSIG(st);
  }
  result_.out = slurp(out_path_);
  result_.err = slurp(err_path_);
  remove_file(in_path_);
  remove_file(out_path_);
  remove_file(err_path_);
  return result_;
}

ChildResult run_child(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& stdin_text, std::chrono::milliseconds deadline) {
  ChildProcess child;
  if (!child.start(exe, args, cwd, stdin_text)) return ChildResult{};
  return child.wait(deadline);
}

std::string case_executable(const std::string& name) {
  return std::string(KARVO_BINARY_DIR) + "/tests/cases/" + name + "/case_" + name;
}

}  // namespace karvo

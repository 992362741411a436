// Runs an executable as a child process: arguments, a working directory and
// the text of its standard input; its standard output and standard error
// are captured and its exit status taken. Every wait has a deadline: a
// child still running at its deadline is killed.
//
// The child writes into temporary files rather than pipes, so that a child
// that writes a lot while the test is busy elsewhere (serving it as a fake
// front end, say) never blocks on a full pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace karvo {

struct ChildResult {
  bool started = false;    // the executable could be started
  bool timed_out = false;  // killed at the deadline
  bool exited = false;     // ended through exit (not by a signal)
  int exit_code = -1;      // the exit status when exited
  int signal = 0;          // the signal that ended it otherwise
  std::string out;         // standard output
  std::string err;         // standard error
};

inline constexpr std::chrono::milliseconds child_default_deadline{60000};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts exe with the arguments (argument 0 is exe itself) in the
  // directory cwd (empty: the present one), its standard input reading
  // stdin_text. False when it could not be started.
  bool start(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "",
             const std::string& stdin_text = "");
  // Waits for the child to end, at most until the deadline (then kills it),
  // and collects its outputs.
  ChildResult wait(std::chrono::milliseconds deadline = child_default_deadline);
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::string in_path_, out_path_, err_path_;
  ChildResult result_;
};

// start and wait in one call.
ChildResult run_child(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::string& stdin_text = "",
                      std::chrono::milliseconds deadline = child_default_deadline);

// Path of a case executable built by the test tree (case_<folder>).
std::string case_executable(const std::string& name);

}  // namespace karvo

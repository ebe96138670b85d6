// nsrun: runs a command in a private mount namespace with chosen folders emptied or
// replaced, for the tests, the demos and runs by hand. The usage below says the rules.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nsrun/ns_mounts.h"
#include "nsrun/ns_plan.h"

namespace {

constexpr char kUsage[] =
    "nsrun [--tmpfs DIR]... [--replace FROM:TO]... [--replace-pair FROM TO]... -- COMMAND [ARGS...]\n"
    "\n"
    "Runs COMMAND in a private mount namespace: each --tmpfs DIR is covered by an empty tmpfs,\n"
    "each --replace shows directory FROM at TO, whatever the order of the options. FROM:TO is\n"
    "split at the colon that leaves a directory FROM and an absolute TO; one that splits so in\n"
    "more than one way is refused, and --replace-pair takes FROM and TO as two words.\n"
    "All paths are absolute; their symbolic links are followed before anything else, and the\n"
    "messages name the paths so resolved. A DIR or TO that does not exist is created on a\n"
    "throw-away overlay of its nearest existing parent, over which every entry of that parent\n"
    "but a symbolic link is shown from the machine again (without the mounts below it): a write\n"
    "lands where it would had the DIR or TO existed, but for a name made right in that parent,\n"
    "which stays in the namespace. A DIR or TO inside another's is mounted on what that one\n"
    "shows (inside a FROM, it must exist). A relative path, a --replace that is not FROM:TO, a\n"
    "FROM, DIR or TO that is not a directory, a DIR or TO named twice (by any path), and a DIR\n"
    "or TO that is / or would be created right below it (a mount on / is not seen) are refused\n"
    "with status 2 before anything is made.\n"
    "Nothing is mounted or created outside the namespace but a scratch directory under $TMPDIR\n"
    "(/tmp when unset), which is removed once the mounts are made, before COMMAND starts.\n"
    "nsrun ends with COMMAND's status (128+N when signal N ended it), or with 128+N when HUP,\n"
    "INT or TERM reached nsrun, once COMMAND ended.\n";

[[noreturn]] void Refuse(const std::string &why) {
  fprintf(stderr, "nsrun: %s\n", why.c_str());
  exit(2);
}

// The targets in the order of the rules: every --tmpfs, then every replacement.
struct Options {
  std::vector<nsrun::Request> tmpfs, replacements;
  std::vector<char *> command;
};

Options ReadOptions(int argc, char **argv) {
  Options options;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string word = argv[at];
    if (word == "-h" || word == "--help") {
      fputs(kUsage, stdout);
      exit(0);
    }
    if (word == "--") {
      ++at;
      break;
    }
    const int values = word == "--tmpfs" || word == "--replace" ? 1 : word == "--replace-pair" ? 2
                                                                                               : 0;
    if (values == 0) {
      fprintf(stderr, "nsrun: unknown option %s\n%s", word.c_str(), kUsage);
      exit(2);
    }
    // "--" ends the options, even where a value was to come.
    bool complete = at + values < argc;
    for (int value = 1; complete && value <= values; ++value) complete = strcmp(argv[at + value], "--") != 0;
    if (!complete) Refuse(word + (values == 1 ? " needs a value" : " needs two values"));
    nsrun::Request request;
    if (word == "--tmpfs") {
      request.tmpfs = true;
      request.to = argv[at + 1];
      options.tmpfs.push_back(request);
    } else if (word == "--replace") {
      request.pair = argv[at + 1];
      // A pair that names nothing is no pair: refused as not FROM:TO.
      if (request.pair.empty()) request.pair = ":";
      options.replacements.push_back(request);
    } else {
      request.from = argv[at + 1];
      request.to = argv[at + 2];
      options.replacements.push_back(request);
    }
    at += values;
  }
  if (at >= argc) Refuse("no command");
  options.command.assign(argv + at, argv + argc);
  options.command.push_back(nullptr);
  return options;
}

volatile sig_atomic_t stop_signal = 0;

void NoteStop(int signal) {
  if (stop_signal == 0) stop_signal = signal;
}

constexpr int kStops[] = {SIGHUP, SIGINT, SIGTERM};

// A scratch folder of the machine under TMPDIR (/tmp when unset), removed when this
// process ends before the namespace took it off: only the folder made here, as its name may
// have been taken anew once the namespace removed it.
class Scratch {
 public:
  Scratch() {
    const char *tmpdir = getenv("TMPDIR");
    std::string name = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/brenmoor-ns-XXXXXX";
    if (!mkdtemp(name.data())) Refuse("cannot make a scratch directory: " + name + ": " + strerror(errno));
    char *absolute = realpath(name.c_str(), nullptr);
    if (!absolute || stat(absolute, &made_) != 0) {
      rmdir(name.c_str());
      Refuse("cannot make a scratch directory: " + name);
    }
    path_ = absolute;
    free(absolute);
  }
  ~Scratch() {
    struct stat st;
    if (stat(path_.c_str(), &st) == 0 && st.st_dev == made_.st_dev && st.st_ino == made_.st_ino) rmdir(path_.c_str());
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  struct stat made_ = {};
};

}  // namespace

int main(int argc, char **argv) {
  Options options = ReadOptions(argc, argv);
  std::vector<nsrun::Request> requests = options.tmpfs;
  requests.insert(requests.end(), options.replacements.begin(), options.replacements.end());
  nsrun::Plan plan;
  // Everything is checked before anything is made.
  if (std::string why = nsrun::MakePlan(requests, &plan); !why.empty()) Refuse(why);

  // A stop that comes while the namespace is made waits until the scratch folder is gone;
  // the command is then not started (below).
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int signal : kStops) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &before);
  std::string why;
  {
    Scratch scratch;
    why = nsrun::EnterNamespace(plan, scratch.path());
  }
  if (!why.empty()) Refuse(why);
  // The stops nsrun takes: not those ignored where it was started, which stay ignored, as
  // in the command. The command gets the stops sent to the process group itself; nsrun ends
  // once it ended, saying by its status which stop came.
  struct sigaction note = {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  sigset_t taken;
  sigemptyset(&taken);
  for (int signal : kStops) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &note, nullptr);
    sigaddset(&taken, signal);
  }
  // The child waits for the word to go: a stop that came before the command started (it is
  // pending here, and in the child too when sent to the group after the fork) ends the child
  // before its exec, and nsrun with the stop's status.
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) Refuse(std::string("cannot make a pipe: ") + strerror(errno));
  fflush(nullptr);
  // nsrun runs no thread, so its child may use stdio once its exec failed; until then it
  // makes only system calls on what was made before the fork.
  const pid_t child = fork();
  if (child < 0) Refuse(std::string("cannot start the command: ") + strerror(errno));
  if (child == 0) {
    close(go[1]);
    char word = 0;
    ssize_t n;
    while ((n = read(go[0], &word, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) _exit(125);
    close(go[0]);
    // Back to the default before the stops are let in: one pending here is the command's.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int signal : kStops)
      if (sigismember(&taken, signal)) sigaction(signal, &plain, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    execvp(options.command[0], options.command.data());
    const int error = errno;
    fprintf(stderr, "nsrun: cannot run %s: %s\n", options.command[0], strerror(error));
    _exit(error == ENOENT ? 127 : 126);
  }
  close(go[0]);
  sigset_t pending;
  sigpending(&pending);
  for (int signal : kStops) {
    if (!sigismember(&taken, signal) || !sigismember(&pending, signal)) continue;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 128 + signal;
  }
  if (write(go[1], "g", 1) != 1) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Refuse(std::string("cannot start the command: ") + strerror(errno));
  }
  close(go[1]);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) Refuse(std::string("cannot wait for the command: ") + strerror(errno));
  if (stop_signal != 0) return 128 + stop_signal;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

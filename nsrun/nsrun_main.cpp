// nsrun: runs a command in a private mount namespace with chosen folders emptied or
// replaced, for the tests, the demos and runs by hand. The usage below says the rules.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nsrun/ns_mounts.h"
#include "nsrun/ns_plan.h"
#include "nsrun/run_command.h"

namespace {

// The first line of the usage, which a wrong command line is shown with.
constexpr char kSynopsis[] =
    "Usage: nsrun [--tmpfs DIR]... [--replace FROM:TO]... [--replace-pair FROM TO]... -- COMMAND [ARGS...]\n";
constexpr char kRules[] =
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
    "FROM, DIR or TO that is not a directory, a DIR or TO named twice (by any path), a DIR or\n"
    "TO that is / or would be created right below it (a mount on / is not seen), and one under\n"
    "/proc/self (nsrun's own, not COMMAND's) are refused with status 2 before anything is made.\n"
    "Nothing is mounted or created outside the namespace but a scratch directory under $TMPDIR\n"
    "(/tmp when unset), which is removed once the mounts are made, before COMMAND starts.\n"
    "COMMAND then runs in nsrun's place: the same process (its pid, its process group), with\n"
    "the signal mask and the signals ignored that nsrun was started with. A signal sent to the\n"
    "pid or the group reaches COMMAND once, and a SIGKILL leaves nothing of nsrun running.\n"
    "nsrun ends with: COMMAND's own status, as it is COMMAND then; 128+N when stop N (HUP, INT\n"
    "or TERM) came before COMMAND started, which then never starts; 2 for a use refused or a\n"
    "namespace that cannot be made; 127 when COMMAND is not found, 126 when it is found but\n"
    "cannot be run.\n";

// The refusal of a wrong command line: the reason, the synopsis and where the rest is.
[[noreturn]] void RefuseUsage(const std::string &why) {
  fprintf(stderr, "nsrun: %s\n%sTry 'nsrun --help' for more.\n", why.c_str(), kSynopsis);
  exit(2);
}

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
      printf("%s%s", kSynopsis, kRules);
      exit(0);
    }
    if (word == "--") {
      ++at;
      break;
    }
    const int values = word == "--tmpfs" || word == "--replace" ? 1 : word == "--replace-pair" ? 2
                                                                                               : 0;
    if (values == 0 && (word.empty() || word[0] != '-'))
      RefuseUsage((word.empty() ? std::string("an empty word") : word) + " is not an option: the command goes after --");
    if (values == 0) RefuseUsage("unknown option " + word);
    // "--" ends the options, even where a value was to come.
    bool complete = at + values < argc;
    for (int value = 1; complete && value <= values; ++value) complete = strcmp(argv[at + value], "--") != 0;
    if (!complete) RefuseUsage(word + (values == 1 ? " needs a value" : " needs two values"));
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
  if (at >= argc) RefuseUsage("no command");
  options.command.assign(argv + at, argv + argc);
  options.command.push_back(nullptr);
  return options;
}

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
  // the command is then not started (RunCommand).
  const nsrun::HeldStops stops = nsrun::HoldStops();
  std::string why;
  {
    Scratch scratch;
    why = nsrun::EnterNamespace(plan, scratch.path());
  }
  if (!why.empty()) Refuse(why);
  nsrun::RunCommand(stops, options.command.data());
}

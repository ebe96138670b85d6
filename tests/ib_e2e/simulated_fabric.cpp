// A simulated InfiniBand fabric (fabric simulator, OpenSM, responder) for end-to-end runs.
#include "tests/ib_e2e/simulated_fabric.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/shared_device.h"
#include "tests/support/ns_runner.h"

namespace ib_e2e {

namespace {

// One switch with a managed port 0 and one single-port adapter, linked port to port; the
// LIDs are those OpenSM gives them (the switch is swept first).
constexpr char kNetFile[] =
    "Switch\t8 \"Switch1\"\t\t# \"Switch1\" enhanced port 0 lid 1 lmc 0\n"
    "[1]\t\"Hca1\"[1]\t\t# \"Hca1\" lid 2 4xSDR\n"
    "\n"
    "Hca\t1 \"Hca1\"\t\t# \"Hca1\"\n"
    "[1]\t\"Switch1\"[1]\t\t# lid 2 lmc 0 \"Switch1\" lid 1 4xSDR\n";

// A guard against a responder that never stops or ends, not a bound on a slow one.
constexpr int kResponderGuardMs = 120000;

// The preload's read interceptor reads past a buffer of its own; that is not ours to find.
constexpr char kAsanSuppressions[] = "interceptor_via_lib:libumad2sim.so\n";

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fabric simulator's preload, after those the tests already run with (the normal
// build's fork check), not in their place.
std::string FabricPreload() {
  const char *inherited = getenv("LD_PRELOAD");
  const std::string before = inherited && *inherited ? std::string(inherited) + ":" : "";
  return "LD_PRELOAD=" + before + BRENMOOR_UMAD2SIM;
}

std::string SocketName() {
  static std::atomic<int> fabrics{0};
  return "brenmoor-fabric-" + std::to_string(getpid()) + "-" + std::to_string(fabrics++);
}

}  // namespace

std::string FabricUnavailableReason() {
  if (std::string(BRENMOOR_IB_RESPONDER).empty()) {
    return "the fabric responder is not built here (no libibumad); scripts/setup installs it";
  }
  for (const char *program : {BRENMOOR_IBSIM, BRENMOOR_OPENSM, BRENMOOR_UMAD2SIM}) {
    if (std::string(program).empty() || access(program, R_OK) != 0) {
      return std::string("the fabric simulator is not installed here (") + program +
             "); scripts/setup installs it";
    }
  }
  return test_support::NamespaceUnavailableReason();
}

SimulatedFabric::SimulatedFabric(const std::vector<std::string> &model) : socket_name_(SocketName()) {
  char dir[] = "/tmp/brenmoor-fabric-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("cannot make the fabric's scratch directory");
  dir_ = dir;
  try {
    Start(model);
  } catch (...) {
    // The destructor does not run for a fabric that did not come up: stop what started.
    Stop();
    throw;
  }
}

void SimulatedFabric::Start(const std::vector<std::string> &model) {
  std::filesystem::create_directory(SubnetManagerDir());
  std::filesystem::create_directory(dir_ + "/etc-kiv");
  WriteFile("net", kNetFile);
  WriteFile("asan.supp", kAsanSuppressions);
  WriteKivConf(kFirstKivConf);

  fabric_ = std::make_unique<test_support::BackgroundProcess>(
      "ibsim", dir_, std::vector<std::string>{BRENMOOR_IBSIM, "-s", "-n", dir_ + "/net"},
      std::vector<std::string>{"IBSIM_SOCKNAME=" + socket_name_}, "Network simulator ready.");

  // One sweep from the adapter gives every port its LID; until then only directed routes work.
  std::vector<std::string> opensm_env = Environment(kAdapterNode);
  opensm_env.push_back("OSM_CACHE_DIR=" + SubnetManagerDir());
  opensm_env.push_back("OSM_TMP_DIR=" + SubnetManagerDir());
  test_support::ProcessResult sweep = test_support::RunProcess(
      Preloaded({BRENMOOR_OPENSM, "-o", "-f", dir_ + "/opensm.log"}), opensm_env, "", 120);
  if (sweep.exit_status != 0 || GuidOfLid(1).empty() || GuidOfLid(2).empty()) {
    throw std::runtime_error("OpenSM did not sweep the fabric (status " +
                             std::to_string(sweep.exit_status) + "): " + sweep.out + sweep.err);
  }

  StartResponder(model);
}

void SimulatedFabric::StartResponder(const std::vector<std::string> &model) {
  std::vector<std::string> responder_env = Environment(kSwitchNode);
  responder_env.push_back("SIM_SET_ISSM=1");  // the simulator hands requests to SM clients only
  responder_env.push_back(FabricPreload());
  std::vector<std::string> responder = {BRENMOOR_IB_RESPONDER, "--journal", dir_ + "/responder.journal",
                                        "--port-guid", GuidOfLid(1), "--state-file",
                                        dir_ + "/adapter.state"};
  responder.insert(responder.end(), model.begin(), model.end());
  responder_ = std::make_unique<test_support::BackgroundProcess>("responder", dir_, responder,
                                                                 responder_env, "Responder ready.");
}

SimulatedFabric::~SimulatedFabric() { Stop(); }

void SimulatedFabric::RestartResponder(const std::vector<std::string> &model) {
  ResumeResponder();
  responder_.reset();
  ClearJournal();
  StartResponder(model);
}

void SimulatedFabric::ResumeResponder() const {
  if (responder_) kill(responder_->pid(), SIGCONT);
}

bool SimulatedFabric::WaitForResponderStop() const {
  if (!responder_) return false;
  const pid_t pid = responder_->pid();
  for (int waited = 0; waited < kResponderGuardMs; waited += 10) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // WNOWAIT leaves the stop to be seen again; an end is left for the responder's Stop.
    if (waitid(P_PID, pid, &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    if (info.si_pid == pid) return info.si_code == CLD_STOPPED;
    const struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  return false;
}

void SimulatedFabric::KillResponder() {
  if (!responder_) return;
  const pid_t pid = responder_->pid();
  kill(pid, SIGKILL);
  // It stays unreaped until Stop below, so its pid cannot be another process's meanwhile.
  test_support::WaitForEnd(pid, kResponderGuardMs);
  responder_.reset();
}

pid_t SimulatedFabric::ResponderPid() const { return responder_ ? responder_->pid() : -1; }

int SimulatedFabric::EndResponder(int signal_number) {
  if (!responder_) return -1;
  const pid_t pid = responder_->pid();
  kill(pid, signal_number);
  // Stop's own SIGTERM comes only once the signal has ended it.
  test_support::WaitForEnd(pid, kResponderGuardMs);
  const int status = responder_->Stop();
  responder_.reset();
  return status;
}

void SimulatedFabric::Stop() noexcept {
  // A stopped responder would sit out its SIGTERM until the time limit.
  ResumeResponder();
  responder_.reset();
  fabric_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SimulatedFabric::GuidOfLid(int lid) const {
  std::istringstream lines(ReadFile(SubnetManagerDir() + "/guid2lid"));
  std::string guid;
  unsigned long low = 0, high = 0;
  while (lines >> guid >> std::hex >> low >> high) {
    if (static_cast<unsigned long>(lid) >= low && static_cast<unsigned long>(lid) <= high) return guid;
  }
  return "";
}

void SimulatedFabric::WriteKivConf(const std::string &text) const {
  std::ofstream(dir_ + "/etc-kiv/kiv.conf") << text;
}

std::string SimulatedFabric::WriteFile(const std::string &name, const std::string &text) const {
  const std::string path = dir_ + "/" + name;
  std::ofstream(path) << text;
  return path;
}

std::vector<std::string> SimulatedFabric::Environment(const char *node) const {
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  // The preload comes before the sanitizer's runtime in the list of libraries.
  asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0:suppressions=" + dir_ +
          "/asan.supp";
  return {"IBSIM_SOCKNAME=" + socket_name_, std::string("SIM_HOST=") + node, "ASAN_OPTIONS=" + asan};
}

std::vector<std::string> SimulatedFabric::Preloaded(const std::vector<std::string> &argv) const {
  std::vector<std::string> command = {"env", "-C", dir_, FabricPreload()};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

test_support::ProcessResult SimulatedFabric::Run(const std::vector<std::string> &argv,
                                                 int timeout_seconds,
                                                 const std::vector<std::string> &env) const {
  test_support::NamespaceSetup setup;
  setup.tmpfs = {"/var/log"};
  setup.replace = {{dir_ + "/etc-kiv", "/etc/kiv"}};
  std::vector<std::string> environment = Environment(kAdapterNode);
  environment.insert(environment.end(), env.begin(), env.end());
  return test_support::RunInNamespace(setup, Preloaded(argv), environment, "", timeout_seconds);
}

std::vector<std::string> SimulatedFabric::Journal() const {
  std::vector<std::string> lines;
  std::set<std::string> seen;
  std::istringstream text(ReadFile(dir_ + "/responder.journal"));
  for (std::string line; std::getline(text, line);) {
    // A MAD sent again after a time-out keeps its transaction id: it is one MAD.
    const size_t tid = line.rfind(" tid ");
    if (tid != std::string::npos && !seen.insert(line.substr(tid)).second) continue;
    lines.push_back(tid == std::string::npos ? line : line.substr(0, tid));
  }
  return lines;
}

uintmax_t SimulatedFabric::JournalBytes() const {
  std::error_code missing;
  const uintmax_t size = std::filesystem::file_size(dir_ + "/responder.journal", missing);
  return missing ? 0 : size;
}

void SimulatedFabric::ClearJournal() const {
  // The responder appends; truncating in place keeps its stream writing at the new end.
  std::ofstream(dir_ + "/responder.journal", std::ios::trunc);
}

void SimulatedFabric::Inspect(const std::function<void(sim::AdapterParts &)> &look) const {
  sim::SharedDevice::Attach(dir_ + "/adapter.state")->Transact(look);
}

}  // namespace ib_e2e

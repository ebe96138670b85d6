// Shared set-up of the JTAG tests: a test root with /etc/kiv/kiv.conf naming an install
// prefix, the stand-in access script installed there as KorDV_Jtag.py with its word store
// and journal, a python3 shim first on PATH that records every command line before it runs
// the real python3, and the stand-in D2XX library's journal.
#ifndef BRENMOOR_TESTS_KORJTAG_KORJTAG_FIXTURE_H
#define BRENMOOR_TESTS_KORJTAG_KORJTAG_FIXTURE_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform_test.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace korjtag_test {

constexpr char kScriptPlace[] = "/lib64/kiv/python_tools/korjtag/KorDV_Jtag.py";
constexpr char kLibraryPlace[] = "/lib64/kiv/ext_libs/libftd2xx.so";

inline std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The python3 the shim hands over to: the system's own interpreter, which the set-up
// installs; else the first python3 on PATH. (A version manager's python3 first on PATH may
// be a script of its own that costs most of a second per run.)
inline std::string RealPython3() {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  std::stringstream path(getenv("PATH") ? getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    std::string candidate = dir + "/python3";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "python3";
}

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string &name, const std::string &value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string &name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  void Save(const std::string &name) {
    const char *old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class KorJtagFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    NoteWhenTheStandInLibraryIsMissing();
    tree_.Dir("/var/log");  // device objects make /var/log/kiv
    // The shell runs the script by the prefix's real path, while the product checks the
    // script and loads the library through the seam's root: a link at the real path's
    // place inside the tree makes both views one directory.
    prefix_ = tree_.Real("/opt/kiv");
    tree_.Dir("/opt/kiv");
    tree_.Symlink(prefix_, "/opt/kiv");
    Config("kiv_prefix_location=" + prefix_ + "\n");
    InstallScript("/opt/kiv");

    store_ = tree_.Real("/scratch/store");
    script_journal_ = tree_.Real("/scratch/script_journal");
    python3_log_ = tree_.Real("/scratch/python3_log");
    library_journal_ = tree_.Real("/scratch/ftd2xx_journal");
    tree_.Dir("/scratch");
    WriteShim();
    for (const char *name : {"KORDV_STANDIN_FAULT", "KORDV_STANDIN_FORMAT", "KORDV_STANDIN_EXIT",
                             "KORDV_STANDIN_SLEEP", "FTD2XX_STANDIN_STATUS", "FTD2XX_STANDIN_DEVICES",
                             "FTD2XX_STANDIN_COUNTED", "KIV_DEBUG"})
      env_.Unset(name);
    env_.Set("KORDV_STANDIN_STORE", store_);
    env_.Set("KORDV_STANDIN_JOURNAL", script_journal_);
    env_.Set("PYTHON3_SHIM_LOG", python3_log_);
    env_.Set("FTD2XX_STANDIN_JOURNAL", library_journal_);
    env_.Set("PATH", tree_.Real("/shim") + ":" + (getenv("PATH") ? getenv("PATH") : ""));
  }
  void TearDown() override { kiv_core::Logger::DeleteInstance(); }

  // The stand-in D2XX library is found by its bare name through the library path that
  // ctest sets; run directly, the tests that load it fail without it: say so once.
  static void NoteWhenTheStandInLibraryIsMissing() {
    static bool noted = false;
    if (noted) return;
    noted = true;
    void *library = dlopen("libftd2xx.so", RTLD_LAZY);
    if (library) {
      dlclose(library);
      return;
    }
    fprintf(stderr,
            "note: the stand-in libftd2xx.so is not on the library path: run these tests "
            "through ctest (e.g. ctest -R KorJtag), which sets LD_LIBRARY_PATH\n");
  }

  void Config(const std::string &text) { tree_.File("/etc/kiv/kiv.conf", text); }

  // The stand-in script under `prefix` as the seam sees it.
  void InstallScript(const std::string &prefix) {
    std::ifstream source(BRENMOOR_STANDIN_KORDV_JTAG);
    std::stringstream text;
    text << source.rdbuf();
    tree_.File(prefix + kScriptPlace, text.str());
  }
  // A copy of a stand-in D2XX library under `prefix` as the seam sees it.
  void InstallLibrary(const std::string &prefix, const char *library) {
    tree_.Dir(prefix + "/lib64/kiv/ext_libs");
    std::filesystem::copy_file(library, tree_.Real(prefix + kLibraryPlace),
                               std::filesystem::copy_options::overwrite_existing);
  }

  void Seed(unsigned device, unsigned address, const std::string &value) {
    std::ofstream(store_, std::ios::app) << device << " " << address << " " << value << "\n";
  }
  std::string Store() const {
    std::ifstream in(store_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The argument lists the script was run with, one per run that ended.
  std::vector<std::string> ScriptRuns() const { return Lines(script_journal_); }
  // Every python3 command line, its words joined by single blanks.
  std::vector<std::string> Python3Calls() const {
    std::vector<std::string> calls;
    for (const std::vector<std::string> &words : Python3Words()) {
      std::string call = "python3";
      for (const std::string &word : words) call += " " + word;
      calls.push_back(call);
    }
    return calls;
  }
  // Every python3 command line as the words python3 got.
  std::vector<std::vector<std::string>> Python3Words() const {
    std::vector<std::vector<std::string>> calls;
    for (const std::string &line : Lines(python3_log_)) {
      std::vector<std::string> words;
      std::stringstream split(line);
      for (std::string word; std::getline(split, word, '\x1f');) words.push_back(word);
      calls.push_back(words);
    }
    return calls;
  }
  std::vector<std::string> LibraryCalls() const { return Lines(library_journal_); }

  test_support::TempTree tree_;
  EnvGuard env_;
  std::string prefix_;
  std::string store_;
  std::string script_journal_;
  std::string python3_log_;
  std::string library_journal_;

 private:
  void WriteShim() {
    tree_.File("/shim/python3",
               "#!/bin/sh\n"
               "for word in \"$@\"; do printf '%s\\037' \"$word\"; done >> \"$PYTHON3_SHIM_LOG\"\n"
               "printf '\\n' >> \"$PYTHON3_SHIM_LOG\"\n"
               "exec '" +
                   RealPython3() + "' \"$@\"\n",
               0755);
  }
};

// The messages of the log lines whose location begins with `source`.
inline std::vector<std::string> LogMessages(const std::string &out, const std::string &source) {
  std::vector<std::string> messages;
  std::stringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" [" + source) == std::string::npos) continue;
    size_t bar = line.find("] | ");
    if (bar != std::string::npos) messages.push_back(line.substr(bar + 4));
  }
  return messages;
}

}  // namespace korjtag_test

#endif

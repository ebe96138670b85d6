// The libibmad double's controls, reached the way the product reaches the library: by
// opening the soname that LD_LIBRARY_PATH of the test's ctest entry leads to the double;
// and the answer of the simulated adapter's MAD firmware to a MAD of the double.
#ifndef BRENMOOR_TESTS_IB_IBMAD_DOUBLE_CONTROLS_H
#define BRENMOOR_TESTS_IB_IBMAD_DOUBLE_CONTROLS_H

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/libibmad_double/ibmad_double.h"
#include "sim/mad_firmware.h"

namespace ib_test {

class IbmadDouble {
 public:
  // The scripted library is found by its soname through the library path that ctest sets.
  static constexpr const char *kRunThroughCtest =
      " (the scripted libibmad was not found first on the library path: run the test "
      "through ctest, e.g. ctest -R <test name>, which sets LD_LIBRARY_PATH)";

  explicit IbmadDouble(const char *soname = "libibmad.so.5")
      : handle_(dlopen(soname, RTLD_NOW)) {
    if (!handle_)
      throw std::runtime_error(std::string("double not found: ") + dlerror() + kRunThroughCtest);
    Bind("ibmad_double_reset", reset_);
    Bind("ibmad_double_script", script_);
    Bind("ibmad_double_fail_open", fail_open_);
    Bind("ibmad_double_fail_resolve", fail_resolve_);
    Bind("ibmad_double_set_resolved_qkey", set_qkey_);
    Bind("ibmad_double_rmpp_sets_status", rmpp_sets_status_);
    Bind("ibmad_double_journal_size", journal_size_);
    Bind("ibmad_double_journal_entry", journal_entry_);
    Bind("ibmad_double_open_ports", open_ports_);
    Bind("ibmad_double_set_responder", set_responder_);
    reset_();
  }
  ~IbmadDouble() {
    reset_();
    dlclose(handle_);
  }
  IbmadDouble(const IbmadDouble &) = delete;
  IbmadDouble &operator=(const IbmadDouble &) = delete;

  void Answer(const std::vector<uint8_t> &reply = {}) {
    script_(IBMAD_DOUBLE_ANSWER, 0, reply.data(), reply.size());
  }
  void AnswerStatus(int mad_status) { script_(IBMAD_DOUBLE_MAD_STATUS, mad_status, nullptr, 0); }
  void NoAnswer() { script_(IBMAD_DOUBLE_NO_ANSWER, 0, nullptr, 0); }
  void AnswerWithStatus(int mad_status, const std::vector<uint8_t> &reply = {}) {
    script_(IBMAD_DOUBLE_ANSWER_WITH_STATUS, mad_status, reply.data(), reply.size());
  }
  void Respond(ibmad_double_responder responder, void *context) {
    set_responder_(responder, context);
  }
  void FailOpen() { fail_open_(1); }
  void FailResolve() { fail_resolve_(1); }
  void ResolvedQkey(uint32_t qkey) { set_qkey_(qkey); }
  void RmppSetsStatus() { rmpp_sets_status_(1); }
  int OpenPorts() { return open_ports_(); }
  // Forgets everything, as a fresh double.
  void Reset() {
    reset_();
    skip_ = 0;
  }
  void ClearJournal() {
    // Keeps the ports and options: only the calls so far are forgotten.
    skip_ = journal_size_();
  }

  std::vector<ibmad_double_call> Journal() {
    std::vector<ibmad_double_call> calls;
    for (size_t i = skip_; i < journal_size_(); ++i) {
      ibmad_double_call call{};
      journal_entry_(i, &call);
      calls.push_back(call);
    }
    return calls;
  }
  std::vector<std::string> Functions() {
    std::vector<std::string> names;
    for (const ibmad_double_call &call : Journal()) names.emplace_back(call.function);
    return names;
  }

 private:
  template <typename Function>
  void Bind(const char *name, Function &slot) {
    slot = reinterpret_cast<Function>(dlsym(handle_, name));
    if (!slot) throw std::runtime_error(std::string("control missing: ") + name + kRunThroughCtest);
  }

  void *handle_;
  size_t skip_ = 0;
  decltype(&ibmad_double_reset) reset_ = nullptr;
  decltype(&ibmad_double_script) script_ = nullptr;
  decltype(&ibmad_double_fail_open) fail_open_ = nullptr;
  decltype(&ibmad_double_fail_resolve) fail_resolve_ = nullptr;
  decltype(&ibmad_double_set_resolved_qkey) set_qkey_ = nullptr;
  decltype(&ibmad_double_rmpp_sets_status) rmpp_sets_status_ = nullptr;
  decltype(&ibmad_double_journal_size) journal_size_ = nullptr;
  decltype(&ibmad_double_journal_entry) journal_entry_ = nullptr;
  decltype(&ibmad_double_open_ports) open_ports_ = nullptr;
  decltype(&ibmad_double_set_responder) set_responder_ = nullptr;
};

// Hands a MAD of the libibmad double to the MAD firmware behind `context`.
inline int RespondFromFirmware(void *context, const ibmad_double_mad *mad, int *mad_status) {
  const sim::MadOutcome outcome = static_cast<sim::MadFirmware *>(context)->Handle(
      static_cast<uint8_t>(mad->mgmt_class), static_cast<uint8_t>(mad->method),
      static_cast<uint16_t>(mad->attr_id), mad->attr_mod, mad->payload, mad->payload_len);
  switch (outcome.kind) {
    case sim::MadOutcome::Kind::kAnswered:
      return IBMAD_DOUBLE_ANSWER;
    case sim::MadOutcome::Kind::kMadStatus:
      *mad_status = outcome.mad_status;
      return IBMAD_DOUBLE_MAD_STATUS;
    default:
      return IBMAD_DOUBLE_NO_ANSWER;
  }
}

}  // namespace ib_test

#endif

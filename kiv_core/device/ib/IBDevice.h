// The device object of in-band names ("lid-" and "ibdr-"): a node reached over the fabric by
// MADs through the libibmad binding. Configuration-space words go by vendor GMPs (224 bytes
// per MAD) when the node answers the construction probe, else by SMPs (56 bytes); register
// accesses choose SMP, class 0x0A or vendor GMP per call by size, register and capability.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_IBDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_IBDEVICE_H

#include <cstdint>
#include <memory>
#include <string>

#include "kiv_core/device/Device.h"
#include "kiv_core/device/ib/ConfigSpaceAccessMad.h"
#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/device/ib/MadType.h"
#include "packets/reg_access_method.h"

// True for the registers whose SMP would outlast the SMP time-out (0x9060 to 0x9064).
bool IsLongProccessSmpRegister(uint16_t register_id);

class IBDevice : public kiv_core::Device {
 public:
  static constexpr uint32_t kSmpChunk = 56;
  static constexpr uint32_t kGmpChunk = 224;
  // Returned when no MAD kind was tried for a register access: the size and the node's
  // answered capabilities leave none (a SET above 192 bytes, 0x9060 to 0x9064 on a node
  // without class 0x0A and vendor register access).
  static constexpr int kNoMadKind = 0x102;
  // The destination types of the name forms (those of ib_resolve_portid_str_via).
  static constexpr int kLidRouteType = 0;
  static constexpr int kDirectedRouteType = 1;

  // Opens the MAD port, resolves the destination, reads the keys and probes the
  // configuration-space MAD kind. Any failure leaves by exception with the port closed.
  // A name with neither marker is refused with a KivGeneralException, nothing opened.
  IBDevice(std::string &name, eCommunicationType type);
  ~IBDevice() override;

  // The factory's creator of this class.
  static kiv_core::Device *Create(std::string &name, eCommunicationType type);

  int Read(unsigned address, unsigned length, unsigned *data) override;
  int Write(unsigned address, unsigned length, unsigned *data) override;
  int AccessRegisterSend(unsigned *data, unsigned length, unsigned register_id,
                         int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned length, unsigned register_id,
                        int &status) override;

  // Fills the port-id text, CA name, port and destination type from an in-band name.
  void CalculateDevicePortID(const std::string &name);
  void InitializeMadFields();
  // The probe: GMP when a 4-byte read at 0xF0014 answers, else SMP.
  void InitConfigSpaceAccessInterface();

  bool IsSmpSupported(uint32_t size) const;
  // The node's capabilities, one General Info GMP per question; false without a MAD on a
  // directed route.
  bool IsClassASupported(eAccessMethod method);
  bool IsGmpSupported(eAccessMethod method);

  // 0; the failure of the last attempt made (its result, or 0 with its register status);
  // 8 when no attempt was made because a capability question went unanswered; else 0x102.
  int AccessRegister(uint32_t *data, uint32_t size, uint32_t register_id, int &status,
                     eAccessMethod method);
  int SendAccessRegister(uint32_t *data, uint32_t size, uint32_t register_id, int &status,
                         eAccessMethod method, eMadType type);
  int SendAccessRegisterMadSmp(uint32_t *data, uint32_t size, uint32_t register_id,
                               int &status, eAccessMethod method);
  int SendAccessRegisterMadClassA(uint32_t *data, uint32_t size, uint32_t register_id,
                                  int &status, eAccessMethod method);
  int SendAccessRegisterMadGmp(uint32_t *data, uint32_t size, uint32_t register_id,
                               int &status, eAccessMethod method);

  // A raw 64-byte SMP, data in and out.
  int SendSmpMad(uint8_t *data, uint32_t attribute, uint32_t modifier, eAccessMethod method);
  uint32_t GetMaxChunkSize() const { return m_uiMaxChunk; }
  int SwReset();

  // The capability question of IsClassASupported (class_a) or IsGmpSupported, told apart
  // from one the node left unanswered: 0 with `supported` set, or ME_MAD_SEND_FAILED (8,
  // the MAD time-out) with `supported` false.
  int QueryRegisterCapability(eAccessMethod method, bool class_a, bool &supported);

  const std::string &GetPortIdText() const { return m_oPortId; }
  const std::string &GetCaName() const { return m_oCaName; }
  int GetPort() const { return m_iPort; }
  int GetDestinationType() const { return m_iDestinationType; }
  // A directed-route name ("ibdr-"): only SMPs reach the node, so registers of at most 44
  // bytes and configuration-space words by SMP; a GMP needs the LID that such a name lacks.
  bool IsDirectedRoute() const { return m_iDestinationType == kDirectedRouteType; }

 private:
  // One General Info question on a short-lived vendor register object: class 0x0A access
  // (either method) or vendor block access (GET only); `unanswered`, when given, is set
  // when the question was sent and not answered.
  bool AskRegisterCapability(eAccessMethod method, bool class_a, bool *unanswered);
  // Closes the port when it was opened; safe on a half-built object.
  void Release() noexcept;

  std::string m_oPortId;
  std::string m_oCaName;
  int m_iPort = 0;
  int m_iDestinationType = -1;
  uint32_t m_uiMaxChunk = kSmpChunk;
  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;
  std::unique_ptr<ConfigSpaceAccessMad> m_poConfigSpaceAccessMad;
};

#endif

/*
 * Lets C callers reach an in-band device through a plain void pointer. Each entry point turns the
 * pointer back into an IBDevice with AsIBDevice, forwards to one of its methods and gives yes/no
 * answers as 1 or 0. The try block covers the cast as well as the call, so a wrong object and a
 * call that throws end in the same fallback value: 0 for the is_ questions, -1 for the others.
 */
#include "kiv_core/device/ib/IBDeviceWrapperC.h"

#include <string>

#include "kiv_core/device/ib/IBDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/IBDeviceWrapperC";

// The handle's device object, when it is an in-band device: the entry points serve no other
// kind (a null or foreign object answers like a failed call, never through a bad cast).
IBDevice *AsIBDevice(void *device) {
  if (!device) throw kiv_core::KivGeneralException("No in-band device object", -1);
  // The pointer must have been stored as a kiv_core::Device pointer, because static_cast from void
  // can only restore that type; dynamic_cast then tests the real class and gives null for another
  // kind of device.
  IBDevice *ib = dynamic_cast<IBDevice *>(static_cast<kiv_core::Device *>(device));
  if (!ib) throw kiv_core::KivGeneralException("The device object is not an in-band device", -1);
  return ib;
}

int SendSmp(unsigned char *data, int attribute_id, int attribute_modifier, void *device,
            eAccessMethod method) {
  try {
    // Logging sits inside the try too, so an exception from the logger also gives -1, and the SMP
    // is then not sent.
    kiv_core::Logger &log = kiv_core::Logger::GetInstance(KIV_LOCATION(kSource));
    log.Debug("Sending SMP MAD:");
    log.Debug(method == REG_ACCESS_METHOD_SET ? "Method: SET" : "Method: GET");
    log.Debug("Attribute ID: " + log.Hexify(attribute_id));
    log.Debug("Attribute Mode: " + log.Hexify(attribute_modifier));
    return AsIBDevice(device)->SendSmpMad(data, static_cast<uint32_t>(attribute_id),
                                          static_cast<uint32_t>(attribute_modifier), method);
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" int is_gmp_supported(int method, void *device) {
  try {
    return AsIBDevice(device)->IsGmpSupported(static_cast<eAccessMethod>(method)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int is_class_a_supported(int method, void *device) {
  try {
    return AsIBDevice(device)->IsClassASupported(static_cast<eAccessMethod>(method)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int query_reg_access_capability(int method, int class_a, void *device, int *supported) {
  if (!supported) return -1;
  *supported = 0;
  try {
    bool yes = false;
    const int rc = AsIBDevice(device)->QueryRegisterCapability(static_cast<eAccessMethod>(method), class_a != 0, yes);
    *supported = yes ? 1 : 0;
    // An unanswered question returns 8 here with *supported at 0. An exception skips the
    // assignment above, so the early zero stands.
    return rc;
  } catch (...) {
    return -1;
  }
}

extern "C" int is_ib_directed_route(void *device) {
  try {
    return AsIBDevice(device)->IsDirectedRoute() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int get_ib_max_chunk_size(void *device) {
  try {
    return static_cast<int>(AsIBDevice(device)->GetMaxChunkSize());
  } catch (...) {
    return -1;
  }
}

extern "C" int reset_ib_device(void *device) {
  try {
    return AsIBDevice(device)->SwReset();
  } catch (...) {
    return -1;
  }
}

extern "C" int mad_set(unsigned char *data, int attribute_id, int attribute_modifier,
                       void *device) {
  return SendSmp(data, attribute_id, attribute_modifier, device, REG_ACCESS_METHOD_SET);
}

extern "C" int mad_get(unsigned char *data, int attribute_id, int attribute_modifier,
                       void *device) {
  return SendSmp(data, attribute_id, attribute_modifier, device, REG_ACCESS_METHOD_GET);
}

// The kinds of device object that DeviceFactory builds. The same numbers are the device
// access library's access types of the handles those objects serve.
#ifndef BRENMOOR_KIV_CORE_DEVICE_COMMUNICATIONTYPE_H
#define BRENMOOR_KIV_CORE_DEVICE_COMMUNICATIONTYPE_H

enum eCommunicationType {
  COMMUNICATION_TYPE_NONE = 0,
  COMMUNICATION_TYPE_SWITCH_OS = 0x2,        // "pexosw-"
  COMMUNICATION_TYPE_JTAG = 0x3,             // "korjtag"
  COMMUNICATION_TYPE_INBAND = 0x40,          // "lid-", "ibdr-"
  COMMUNICATION_TYPE_WYRUSB = 0x200,         // "wyrusb-"
  COMMUNICATION_TYPE_WYRUSB_USBFS = 0x201,   // "/dev/bus/usb/"
  COMMUNICATION_TYPE_GPU_DRIVER = 0x800000,  // "tarpon-"
  COMMUNICATION_TYPE_NDC = 0x1000000,        // "ndc-"
};

#endif

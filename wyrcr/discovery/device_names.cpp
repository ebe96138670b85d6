// Device-name classification: the device-type flags of a name and the recognisers of PCI
// addresses, RDMA device names and network interface names.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/support/trace.h"

namespace {

bool has(const char *name, const char *part) { return strstr(name, part) != nullptr; }

// Flags that a plain substring of the name adds, in the order they are tested.
struct SubstringFlag {
  const char *part;
  uint32_t flag;
};

constexpr SubstringFlag kSubstringFlags[] = {
    {"pci_ddr", MDEVS_PCI_DDR},
    {"pci_uar", MDEVS_PCI_UAR},
    {"pci_cr", MDEVS_PCI_CR},
    {"_pciconf", MDEVS_PCI_CR},
    {"wyr7302", MDEVS_OLD_CHIP},
    {"vtop", MDEVS_MEMORY},
    {"calbr", MDEVS_I2C_MASTER},
    {"gbox", MDEVS_GEARBOX},
    {"calibre", MDEVS_I2C_MASTER},
    {"wyrusb", MDEVS_I2C_MASTER},
    {"ndc", MDEVS_I2C_MASTER},
    {"korjtag", MDEVS_JTAG},
    {"dev-i2c", MDEVS_DEV_I2C},
    {"ppc", MDEVS_PPC},
};

// "lid-" followed by a number (any base) that ends at ',' or at the end of the name.
bool names_lid(const char *name) {
  const char *lid = strstr(name, "lid-");
  if (!lid) return false;
  const char *number = lid + 4;
  if (*number == '\0') return false;
  char *end = nullptr;
  (void)strtoul(number, &end, 0);
  if (end == number) return false;  // no digits: not a lid
  return *end == ',' || *end == '\0';
}

// Copies the text after `prefix` (up to the first white space, like "%s") into out. A name
// whose text does not fit is refused rather than cut, so that no other valid name results.
int take_after_prefix(const char *name, const char *prefix, char *out) {
  size_t prefix_len = strlen(prefix);
  if (strncmp(name, prefix, prefix_len) != 0) return 0;
  const char *text = name + prefix_len;
  while (*text && isspace(static_cast<unsigned char>(*text))) ++text;
  size_t len = 0;
  while (text[len] && !isspace(static_cast<unsigned char>(text[len]))) ++len;
  if (len == 0 || len >= WYRCR_DEV_NAME_LEN) return 0;
  memcpy(out, text, len);
  out[len] = '\0';
  return 1;
}

}  // namespace

extern "C" {

uint32_t get_device_flags(const char *name) {
  if (!name) return 0;
  uint32_t flags = 0;
  for (const SubstringFlag &s : kSubstringFlags)
    if (has(name, s.part)) flags |= s.flag;

  bool colon = has(name, ":");
  bool replace_by_remote = true;
  if (has(name, "i2cm")) {
    flags |= MDEVS_I2C_MASTER;
    if (has(name, "livefish")) flags |= MDEVS_LIVEFISH;
  } else if (has(name, "livefish")) {
    flags |= MDEVS_LIVEFISH;
  } else if (flags == 0 && check_ul_mode() == 1) {
    // Without the driver a bare PCI address names a device reached through its
    // configuration space; with a comma it is a remote name.
    if (colon) flags = has(name, ",") ? MDEVS_REMOTE : MDEVS_PCI_CR;
    replace_by_remote = false;
  }
  if (replace_by_remote && colon) flags = MDEVS_REMOTE;

  if (has(name, "ibdr-")) flags |= MDEVS_INBAND;
  if (has(name, "pexosw-")) flags |= MDEVS_SWITCH_OS;
  if (has(name, "lpc")) flags |= MDEVS_LPC;
  if (names_lid(name)) flags |= MDEVS_INBAND;

  if (has(name, "cable")) flags = MDEVS_CABLE;
  if (has(name, "_vw")) flags = MDEVS_CABLE_CHIP;
  if (has(name, "_rt")) flags = MDEVS_RETIMER;
  return flags;
}

int is_bdf(const char *name, uint32_t *domain, uint32_t *bus, uint32_t *device, uint32_t *function) {
  if (!name || !domain || !bus || !device || !function) return 0;
  static const char *const kFourNumbers[] = {"pci-%x:%x:%x.%u", "%x:%x:%x.%u"};
  static const char *const kLaterForms[][2] = {
      {nullptr, "pci-%x:%x.%u"},
      {nullptr, "%x:%x.%u"},
      {"pciconf-%x:%x:%x.%u", "pciconf-%x:%x.%u"},
      {"pcicr-%x:%x:%x.%u", "pcicr-%x:%x.%u"},
  };
  unsigned d = 0, b = 0, dv = 0, f = 0;
  auto found = [&](unsigned dom) {
    *domain = dom;
    *bus = b;
    *device = dv;
    *function = f;
    return 1;
  };
  for (const char *form : kFourNumbers)
    if (sscanf(name, form, &d, &b, &dv, &f) == 4) return found(d);
  for (const auto &pair : kLaterForms) {
    if (pair[0] && sscanf(name, pair[0], &d, &b, &dv, &f) == 4) return found(d);
    if (sscanf(name, pair[1], &b, &dv, &f) == 3) return found(0);
  }
  return 0;
}

int is_ib_dev(const char *name, char *out) {
  if (!name || !out) return 0;
  if (take_after_prefix(name, "rdma-", out)) return 1;
  if (strncmp(name, "vrn4_", 5) == 0 || strncmp(name, "vrn5_", 5) == 0) {
    size_t len = strlen(name);
    if (len >= WYRCR_DEV_NAME_LEN) return 0;
    memcpy(out, name, len + 1);
    return 1;
  }
  return 0;
}

int is_net_dev(const char *name, char *out) {
  if (!name || !out) return 0;
  return take_after_prefix(name, "net-", out);
}

int is_address_in_pxuc(uint32_t address) { return address >= 0x1800000 && address <= 0x2FFFFFF; }

uint32_t get_env_variable_by_name(const char *name) {
  const char *value = name ? getenv(name) : nullptr;
  if (!value) return 0;
  char *end = nullptr;
  unsigned long number = strtoul(value, &end, 0);
  if (*end != '\0') wyrcr_trace("bad format give for environment variable!");
  return static_cast<uint32_t>(number);
}

int endswith(const char *text, const char *suffix) {
  if (!text || !suffix) return 0;
  size_t text_len = strlen(text), suffix_len = strlen(suffix);
  if (suffix_len > text_len) return 0;
  return strcmp(text + text_len - suffix_len, suffix) == 0;
}

uint32_t get_predefined_hw_id_address(void) { return get_env_variable_by_name("KIV_HW_ID_ADDRESS"); }

}  // extern "C"

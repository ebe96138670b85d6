// The plug-in loader: finds a plug-in's library (CORDLET_PATH, else the install prefix of
// the configuration file and the entry's path), loads it and resolves its whole function
// list into a context. A library that lacks one function gives no context at all.
#include "wyrcr/wyrcr_plugins.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr const char *kConfigFile = "/etc/kiv/kiv.conf";
constexpr const char *kLibLocationKey = "kiv_lib_location";
constexpr const char *kDefaultPrefix = "/usr";
constexpr size_t kConfigLineSize = 1024;
constexpr size_t kPathSize = WYRCR_PLUGIN_PATH_MAX + 1;

struct PluginEntry {
  const char *path;                           // below the install prefix
  const char *functions[WYRCR_DL_CTX_SLOTS];  // slot k at functions[k - 1]; null for an unused slot
};

#define WYRCR_CORDLET_FUNCTIONS                                                                    \
  { "cordlet_open", "cordlet_close", "cordlet_read4", "cordlet_write4", "cordlet_read4_block",     \
    "cordlet_write4_block", "cordlet_read_bytes", "cordlet_write_bytes", "cordlet_chip_open",      \
    "cordlet_chip_close", "cordlet_chip_read4", "cordlet_chip_write4", "cordlet_chip_read4_block", \
    "cordlet_chip_write4_block" }

const PluginEntry kPlugins[WYRCR_PLUGIN_ENTRIES] = {
    {"/kiv/wyrcr_plugins/cordlet.so", WYRCR_CORDLET_FUNCTIONS},
    {"/kiv/wyrcr_plugins/cordlet.so", WYRCR_CORDLET_FUNCTIONS},
    {"/kiv/python_tools/regrelay.so", {"reg_access_mddt", nullptr, "reg_access_mgir"}},
    {"",
     {"init_device", "create_config_space_access", "destroy_config_space_access", "config_space_access_read",
      "config_space_access_write", "create_reg_access", "destroy_reg_access", "is_gmp_supported", "reg_access_get",
      "reg_access_send", "create_reset_access", "reset_ib_device", "create_mad", "destroy_mad", "mad_set",
      "mad_get"}},
    {"/kiv/wyrcr_plugins/tunnelrig.so",
     {"set_up_client_connection", "shut_down_ssh", "write_ssh", "read_ssh", "remove_host", "add_host"}},
};

#undef WYRCR_CORDLET_FUNCTIONS

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The value of one configuration line that names the library location: the second piece
// of the line split at '=' characters, without white space at either end. False when the
// line has no second piece. A value longer than a prefix may be, or one that the line
// buffer may have cut, is not taken: *cut tells so, since a cut prefix could name some
// other directory.
bool lib_location_value(char *line, bool whole_line, char *prefix, bool *cut) {
  char *rest = nullptr;
  if (!strtok_r(line, "=", &rest)) return false;
  char *value = strtok_r(nullptr, "=", &rest);
  if (!value) return false;
  while (is_blank(*value)) ++value;
  size_t length = strlen(value);
  while (length > 0 && is_blank(value[length - 1])) --length;
  *cut = length > WYRCR_PLUGIN_PATH_MAX || !whole_line;
  if (*cut) return true;
  memcpy(prefix, value, length);
  prefix[length] = '\0';
  return true;
}

// The install prefix: "/usr" unless a line of the configuration file names the library
// location; the last such line wins. False when that line's value was cut.
bool install_prefix(char *prefix) {
  snprintf(prefix, kPathSize, "%s", kDefaultPrefix);
  FILE *config = plat_fopen(kConfigFile, "r");
  if (!config) return true;
  char line[kConfigLineSize];
  bool cut = false;
  while (fgets(line, sizeof line, config)) {
    // A line that fills the buffer without its end is read on in pieces.
    bool whole_line = strchr(line, '\n') || feof(config);
    if (strstr(line, kLibLocationKey)) lib_location_value(line, whole_line, prefix, &cut);
  }
  fclose(config);
  return !cut;
}

// CORDLET_PATH when it names a library; an empty value counts as unset (handed to the
// loader it would name the process itself).
const char *forced_library() {
  const char *forced = getenv("CORDLET_PATH");
  return forced && *forced ? forced : nullptr;
}

// True, with a trace that says why, when CORDLET_PATH cannot be the library's path: a
// relative one would load whatever the current directory or the loader's own search happens
// to offer, and a cut one could name some other library.
bool refuse_forced_library(const char *forced) {
  if (forced[0] != '/') {
    wyrcr_trace("-E- CORDLET_PATH is not an absolute path: %s\n", printable_text(forced).c_str());
    return true;
  }
  if (strlen(forced) > WYRCR_PLUGIN_PATH_MAX) {
    wyrcr_trace("-E- CORDLET_PATH is too long (more than %d characters): %s\n", WYRCR_PLUGIN_PATH_MAX,
                printable_text(forced).c_str());
    return true;
  }
  return false;
}

// The library path of an entry: `forced` (CORDLET_PATH, already found fit) when given, else
// the entry's path below the install prefix. False when the configured prefix is longer than
// it may be.
bool library_path(int entry, const char *forced, char *path) {
  if (forced) {
    snprintf(path, kPathSize, "%s", forced);
    return true;
  }
  char prefix[kPathSize];
  if (!install_prefix(prefix)) return false;
  size_t prefix_length = strlen(prefix);
  size_t entry_length = strlen(kPlugins[entry].path);
  memcpy(path, prefix, prefix_length + 1);
  if (prefix_length + entry_length <= WYRCR_PLUGIN_PATH_MAX)
    memcpy(path + prefix_length, kPlugins[entry].path, entry_length + 1);
  return true;
}

// The trace of a library that is not there; the path is escaped, since CORDLET_PATH is
// outside text.
void trace_not_located(const char *path) {
  wyrcr_trace("-E- Failed to locate the shared library: %s\n", printable_text(path).c_str());
}

// Resolves the entry's functions in slot order; false after printing the first that fails.
bool resolve_functions(wyrcr_dl_ctx *context, int entry) {
  for (int slot = 0; slot < WYRCR_DL_CTX_SLOTS; ++slot) {
    const char *name = kPlugins[entry].functions[slot];
    if (!name) continue;
    dlerror();
    void *function = dlsym(context->dl_handle, name);
    const char *error = dlerror();
    if (error) {
      fprintf(stderr, "Failed to load the function: %s, error: %s\n", name, error);
      return false;
    }
    context->slots[slot] = reinterpret_cast<wyrcr_dl_function>(function);
  }
  return true;
}

}  // namespace

extern "C" {

wyrcr_dl_ctx *wyrcr_utils_load_dl_ctx(int entry) {
  if (entry < 0 || entry >= WYRCR_PLUGIN_ENTRIES) {
    errno = EINVAL;
    return nullptr;
  }
  const char *forced = forced_library();
  if (forced && refuse_forced_library(forced)) {
    errno = ENOTSUP;
    return nullptr;
  }
  const char *shown = forced ? forced : kPlugins[entry].path;
  char path[kPathSize];
  if (!library_path(entry, forced, path)) {
    trace_not_located(shown);
    errno = ENOTSUP;
    return nullptr;
  }
  auto *context = static_cast<wyrcr_dl_ctx *>(calloc(1, sizeof(wyrcr_dl_ctx)));
  if (!context) {
    errno = ENOMEM;
    return nullptr;
  }
  context->entry = entry;
  if (entry == WYRCR_PLUGIN_DEVICE_OBJECTS) wyrcr_trace("-D- LINKING TO A SHARED LIB\n");
  context->dl_handle = plat_dlopen(path, RTLD_LAZY);
  if (!context->dl_handle) {
    trace_not_located(shown);
    free(context);
    errno = ENOTSUP;
    return nullptr;
  }
  if (!resolve_functions(context, entry)) {
    wyrcr_utils_free_dl_ctx(context);
    errno = ENOTSUP;
    return nullptr;
  }
  return context;
}

int wyrcr_utils_free_dl_ctx(void *context) {
  if (!context) return 1;
  auto *c = static_cast<wyrcr_dl_ctx *>(context);
  if (c->dl_handle) dlclose(c->dl_handle);
  free(c);
  return 0;
}

int wyrcr_utils_detach_dl_ctx(void *context) {
  if (!context) return 1;
  free(context);
  return 0;
}

wyrcr_dl_function wyrcr_dl_slot(const void *context, int slot) {
  if (!context || slot < 1 || slot > WYRCR_DL_CTX_SLOTS) return nullptr;
  return static_cast<const wyrcr_dl_ctx *>(context)->slots[slot - 1];
}

int reg_access_lib_load(mfile *handle) {
  if (!handle) {
    errno = EINVAL;
    return -1;
  }
  auto *loaded = static_cast<wyrcr_dl_ctx *>(handle->dl_ctx);
  if (loaded) {
    if (loaded->entry == WYRCR_PLUGIN_REG_ACCESS) return 0;
    errno = EBUSY;  // the handle carries another plug-in
    return -1;
  }
  wyrcr_dl_ctx *context = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_REG_ACCESS);
  if (!context) return -1;
  handle->dl_ctx = context;
  return 0;
}

}  // extern "C"

// Lookup of one destination's 64-bit key in the subnet manager's files: whether lookup is
// on and where the files lie come from /etc/kiv/kiv.conf, the LID leads to a port GUID
// through guid2lid, the GUID to the key through the key file of the subclass. Key objects
// are used by value and never deleted through this base.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_BASEKEY_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_BASEKEY_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>
#include <string>

class BaseKey {
 public:
  virtual void Init() = 0;

  // Reads the configuration and, when lookup is on, the key of the LID (given as text);
  // returns 0 and leaves the key in the object (0 when none). Lookup failures throw.
  int GetKey(const std::string &lid, bool use_sm_configuration);

  // The configuration file's enable line, "sm_config_dir" and "sm_conf_file_path"; 1 when
  // no line held the enable key, else 0. Throws when the file does not open.
  int ParseKIVConfigurationFile();
  // 0 and the text behind the first delimiter of the line (the whole line without one)
  // when the key occurs anywhere in the line; 1 otherwise.
  int GetConfigFieldValue(const std::string &line, const std::string &key, std::string &value,
                          const std::string &delimiter);
  // 0 and lookup on for exactly "yes"; 1 and lookup off otherwise.
  int GetKeyEnabledFieldValue(const std::string &value);
  // Store a non-empty value as the subnet manager's directory or configuration path.
  void GetSMTopologyDirFieldValue(const std::string &value);
  void GetSMConfigDirFieldValue(const std::string &value);

  // The LID's GUID, then the GUID's key; throws when either is not found.
  void ExtractKey(const std::string &lid);
  // 0 and the GUID of the first line whose LID range covers the LID; 1 when none does.
  // Throws when the file does not open.
  int ParseGuid2LidFile(const std::string &lid, std::string &guid);
  // 0 and the line's GUID when "GUID lowest highest" covers the LID; 1 for an empty or
  // malformed line or another range.
  int ParseGuid2LidLine(const std::string &lid, std::string &guid, const std::string &line);
  // 0 when the GUID's key was found or the key file is missing (Warning, key 0); 1 when the
  // file has no line for the GUID. Throws when the file exists but does not open.
  int ParseGuid2KeyFile(const std::string &guid);
  // 0 and the key when the line's first field is the GUID byte for byte; 1 otherwise. A key
  // text that does not convert to an unsigned 64-bit number throws the conversion's
  // exception.
  int ParseGuid2KeyLine(const std::string &guid, const std::string &line);
  // 0 and the key from the first line holding "m_key"; 1 when there is none.
  int ParseSMConfigurationFile();

  bool IsEnabled() const { return m_bEnabled; }
  uint64_t GetKeyValue() const { return m_ulKey; }
  const std::string &GetSMTopologyDir() const { return m_oSMTopologyDir; }
  const std::string &GetSMConfigPath() const { return m_oSMConfigPath; }
  const std::string &GetGuid2LidPath() const { return m_oGuid2LidPath; }
  const std::string &GetKeyFilePath() const { return m_oKeyFilePath; }

 protected:
  BaseKey(const std::string &key_file_name, const std::string &enable_key);
  ~BaseKey() = default;
  BaseKey(const BaseKey &) = default;
  BaseKey &operator=(const BaseKey &) = default;

  bool m_bEnabled;
  std::string m_oGuid2LidPath;
  std::string m_oKeyFileName;
  std::string m_oKeyFilePath;
  std::string m_oEnableKey;
  std::string m_oSMTopologyDir;
  std::string m_oSMConfigPath;
  uint64_t m_ulKey;
};

// True unless the file is missing: an access check that fails for any other reason than a
// missing file or directory counts as present.
bool FileExists(const std::string &path);

#endif

// The key getters of kiv_core::DeviceInfo, one row per key: getter, field constant, group
// constant (DeviceInfoKeys.h). DeviceInfo.h declares them and DeviceInfo.cpp defines them
// from these lists, so a key is added in one place.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_DEVICEINFOGETTERS_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_DEVICEINFOGETTERS_H

// Getters returning std::string.
#define KIV_DEVICE_INFO_STRING_GETTERS(X)                                       \
  X(GetDeviceName, oDeviceNameField, oGeneralInfoAttribute)                     \
  X(GetDeviceShortName, oDeviceShortNameField, oGeneralInfoAttribute)           \
  X(GetDeviceFWName, oDeviceFWNameField, oGeneralInfoAttribute)                 \
  X(GetDeviceFamily, oDeviceFamilyField, oGeneralInfoAttribute)                 \
  X(GetDeviceSeries, oDeviceSeriesField, oGeneralInfoAttribute)                 \
  X(GetCmasContextNodeName, oCmasContextNodeFieldName, oDumpToolsInfoAttribute) \
  X(GetHwSxdcValidFieldName, oHwSxdcValidFieldName, oDumpToolsInfoAttribute)    \
  X(GetMkeyContextNode, oMkeyContextNode, oDumpToolsInfoAttribute)              \
  X(GetMkeyContextValid, oMkeyContextValid, oDumpToolsInfoAttribute)            \
  X(GetQPCommonContextNodeName, oQpCommonNode, oDumpToolsInfoAttribute)         \
  X(GetQPSendContextNodeName, oQpSendNode, oDumpToolsInfoAttribute)             \
  X(GetQPReceiveContextNodeName, oQpReceiveNode, oDumpToolsInfoAttribute)       \
  X(GetQPContextValid, oQpValidField, oDumpToolsInfoAttribute)                  \
  X(GetQPContextDualWrite, oQpDualWriteField, oDumpToolsInfoAttribute)          \
  X(GetSRQContextNodeName, oSrqNode, oDumpToolsInfoAttribute)                   \
  X(GetSRQContextValid, oSrqValidField, oDumpToolsInfoAttribute)                \
  X(GetCQContextNodeName, oCqNode, oDumpToolsInfoAttribute)                     \
  X(GetCQContextValid, oCqValidField, oDumpToolsInfoAttribute)                  \
  X(GetEQContextNodeName, oEqNode, oDumpToolsInfoAttribute)                     \
  X(GetEQContextValid, oEqValidField, oDumpToolsInfoAttribute)                  \
  X(GetMkeyPath, oMkeyPathFieldName, oTracersInfoAttribute)                     \
  X(GetMarketName, oMarketNameFieldName, oDevmonInfoAttribute)                  \
  X(GetProjectName, oProjectNameFieldName, oDevmonInfoAttribute)

// Getters returning a 32-bit signed integer.
#define KIV_DEVICE_INFO_INT_GETTERS(X)                                                          \
  X(GetDevicePortsNum, oDevicePortsNumField, oGeneralInfoAttribute)                             \
  X(GetDeviceGeneration, oDeviceGenField, oGeneralInfoAttribute)                                \
  X(GetDeviceFWMajor, oFWMajorField, oGeneralInfoAttribute)                                     \
  X(GetDeviceSeriesIndex, oDeviceSeriesIndexField, oGeneralInfoAttribute)                       \
  X(GetNumberOfClusters, oNumberOfClustersFieldName, oDumpToolsInfoAttribute)                   \
  X(GetPcieUcValidClusterIndexes, oPcieUcValidClusterIndexesFieldName, oDumpToolsInfoAttribute) \
  X(GetPtrChunkSize, oPtrChunkSizeFieldName, oTracersInfoAttribute)                             \
  X(GetFifoEventsInRow, oFifoEventsInRowFieldName, oTracersInfoAttribute)                       \
  X(GetFifoSize, oFifoSizeFieldName, oTracersInfoAttribute)                                     \
  X(GetTsID, oTsIDFieldName, oTracersInfoAttribute)                                             \
  X(GetGEventTsOffs, oGEventTsOffsFieldName, oTracersInfoAttribute)                             \
  X(GetGEventTsSize, oGEventTsSizeFieldName, oTracersInfoAttribute)                             \
  X(GetGEventLostBitOffs, oGEventLostBitOffsFieldName, oTracersInfoAttribute)                   \
  X(GetGEventDataOffs, oGEventDataOffsFieldName, oTracersInfoAttribute)                         \
  X(GetGEventDataSize, oGEventDataSizeFieldName, oTracersInfoAttribute)                         \
  X(GetGEventIdOffs, oGEventIdOffsFieldName, oTracersInfoAttribute)                             \
  X(GetGEventIdSize, oGEventIdSizeFieldName, oTracersInfoAttribute)                             \
  X(GetGEventUnrelBitOffs, oGEventUnrelBitOffsFieldName, oTracersInfoAttribute)                 \
  X(GetMaxMainIrisc, oMaxMainIriscFieldName, oTracersInfoAttribute)                             \
  X(GetMaxAPU, oMaxAPUFieldName, oTracersInfoAttribute)                                         \
  X(GetMaxNumOfTiles, oMaxNumOfTilesFieldName, oTracersInfoAttribute)                           \
  X(GetMaxIriscPerTile, oMaxIriscPerTileFieldName, oTracersInfoAttribute)                       \
  X(GetIriscStartAddr, oIriscStartAddrFieldName, oTracersInfoAttribute)                         \
  X(GetIriscStep, oIriscStepFieldName, oTracersInfoAttribute)                                   \
  X(GetTileStart, oTileStartFieldName, oTracersInfoAttribute)                                   \
  X(GetTileStep, oTileStepFieldName, oTracersInfoAttribute)                                     \
  X(GetApuStartAddrStep, oApuStartAddrFieldName, oTracersInfoAttribute)                         \
  X(GetApuStep, oApuStepFieldName, oTracersInfoAttribute)                                       \
  X(GetApuMaxNumOfSteps, oApuMaxNumOfStepsFieldName, oTracersInfoAttribute)                     \
  X(GetDeviceRevID, oHwRevIdFieldName, oDevmonInfoAttribute)                                    \
  X(GetCmdPtrAddress, oCmdPtrAddress, oWyrcrIcmdInfoAttribute)                                  \
  X(GetSempaphoreAddress, oSempaphoreAddress, oWyrcrIcmdInfoAttribute)                          \
  X(GetStaticCfgNotDoneAddress, oStaticCfgNotDoneAddress, oWyrcrIcmdInfoAttribute)              \
  X(GetStaticCfgNotDoneOffset, oStaticCfgNotDoneOffset, oWyrcrIcmdInfoAttribute)                \
  X(GetVersionBitOffset, oVersionBitOffset, oWyrcrIcmdInfoAttribute)                            \
  X(GetVersionAddress, oVersionAddress, oWyrcrIcmdInfoAttribute)

// Getters returning bool. SupportsIB and SupportsEth read each other's key on purpose.
#define KIV_DEVICE_INFO_BOOL_GETTERS(X)                                                            \
  X(IsDeviceSecured, oIsSecuredField, oGeneralInfoAttribute)                                       \
  X(SupportsIB, oIsIBSupportedField, oGeneralInfoAttribute)                                        \
  X(SupportsEth, oIsEthSupportedField, oGeneralInfoAttribute)                                      \
  X(IsPcieUcSupported, oIsPcieUcSupportedFieldName, oDumpToolsInfoAttribute)                       \
  X(IsSxDumpSupported, oIsSxDumpSupportedFieldName, oDumpToolsInfoAttribute)                       \
  X(IsRxDumpSupported, oIsRxDumpSupportedFieldName, oDumpToolsInfoAttribute)                       \
  X(IgnoreSteeringLastQpField, oIgnoreSteeringLastQpFieldName, oDumpToolsInfoAttribute)            \
  X(IsDynamicDBSupported, oSupportsDynamicDBFieldName, oTracersInfoAttribute)                      \
  X(FwStrDbSignatureExists, oFwStrDbSignatureExistsFieldName, oTracersInfoAttribute)               \
  X(SupportPhyUc, oSupportPhyUcFieldName, oTracersInfoAttribute)                                   \
  X(IsDynamicDeviceWithoutIriscId, oIsDynamicDeviceWithoutIriscIdFieldName, oTracersInfoAttribute) \
  X(SupportKorrisc, oSupportKorrisc, oTracersInfoAttribute)

// Family tests: test, hardware id (HardwareIds.h).
#define KIV_DEVICE_INFO_FAMILY_TESTS(X)         \
  X(IsPlover, HW_ID_PLOVER)                     \
  X(IsTessera3, HW_ID_TESSERA3)                 \
  X(IsTessera3Pro, HW_ID_TESSERA3PRO)           \
  X(IsTessera4, HW_ID_TESSERA4)                 \
  X(IsTessera4LX, HW_ID_TESSERA4LX)             \
  X(IsTessera5, HW_ID_TESSERA5)                 \
  X(IsTessera6, HW_ID_TESSERA6)                 \
  X(IsTessera6DX, HW_ID_TESSERA6DX)             \
  X(IsTessera6LX, HW_ID_TESSERA6LX)             \
  X(IsTessera7, HW_ID_TESSERA7)                 \
  X(IsTessera8, HW_ID_TESSERA8)                 \
  X(IsMarlin, HW_ID_MARLIN)                     \
  X(IsMarlin2, HW_ID_MARLIN2)                   \
  X(IsMarlin3, HW_ID_MARLIN3)                   \
  X(IsMarlin4, HW_ID_MARLIN4)                   \
  X(IsKestrel, HW_ID_KESTREL)                   \
  X(IsKestrel2, HW_ID_KESTREL2)                 \
  X(IsHalcyon, HW_ID_HALCYON)                   \
  X(IsHalcyon2, HW_ID_HALCYON2)                 \
  X(IsHalcyon3, HW_ID_HALCYON3)                 \
  X(IsHalcyon4, HW_ID_HALCYON4)                 \
  X(IsOsprey, HW_ID_OSPREY)                     \
  X(IsOsprey2, HW_ID_OSPREY2)                   \
  X(IsOsprey3, HW_ID_OSPREY3)                   \
  X(IsVantor, HW_ID_VANTOR)                     \
  X(IsLumenESddv, HW_ID_LUMENE_SDDV)            \
  X(IsTamber, HW_ID_TAMBER)                     \
  X(IsLumenE, HW_ID_LUMENE)                     \
  X(IsLumenP, HW_ID_LUMENP)                     \
  X(IsLumenP_Test_Chip, HW_ID_LUMENP_TEST_CHIP) \
  X(IsCorvidGearBox, HW_ID_CORVID_GEARBOX)

#endif

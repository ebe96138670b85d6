#include "kiv_core/device/ib/MadBuffer.h"

namespace kiv_core {

MadBuffer::MadBuffer(uint32_t data_offset)
    : m_uiDataOffset(data_offset), m_uiKeyOffset(0), m_uiKeyLength(8) {}

}  // namespace kiv_core

// Golden images and listings of the switch family's top layouts: the PHY microcontroller
// data memory, the ICMD command payloads, the access-register frame and the ICMD mailbox
// under the root union. Union packs go to the last member only, so most images are checked
// for what they leave untouched as much as for what they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/pyral_layouts.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Zero-initialised heap copy of a (possibly large) layout structure.
template <typename T>
std::unique_ptr<T> Zeroed()
{
    auto value = std::make_unique<T>();
    std::memset(value.get(), 0, sizeof(T));
    return value;
}

template <typename T>
Bytes Pack(void (*pack)(const T*, uint8_t*), const T& value, size_t size, uint8_t fill = 0x00)
{
    Bytes image(size, fill);
    pack(&value, image.data());
    return image;
}

// One mask byte per image byte: the bits pack writes (all-ones over zeros, all-zeros over ones).
template <typename T>
Bytes WrittenBits(void (*pack)(const T*, uint8_t*), size_t size)
{
    auto ones = Zeroed<T>();
    std::memset(ones.get(), 0xFF, sizeof(T));
    auto zeros = Zeroed<T>();
    const Bytes high = Pack(pack, *ones, size, 0x00);
    const Bytes low = Pack(pack, *zeros, size, 0xFF);
    Bytes mask(size);
    for (size_t i = 0; i < size; i++) mask[i] = static_cast<uint8_t>(high[i] | ~low[i]);
    return mask;
}

// True when unpacking ignores every image bit outside `mask`.
template <typename T>
bool UnpackReadsOnly(void (*unpack)(T*, const uint8_t*), const Bytes& mask)
{
    Bytes zeros(mask.size(), 0x00);
    Bytes outside(mask.size());
    for (size_t i = 0; i < mask.size(); i++) outside[i] = static_cast<uint8_t>(~mask[i]);
    auto a = Zeroed<T>();
    auto b = Zeroed<T>();
    unpack(a.get(), zeros.data());
    unpack(b.get(), outside.data());
    return std::memcmp(a.get(), b.get(), sizeof(T)) == 0;
}

std::vector<size_t> NonZero(const Bytes& image)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < image.size(); i++) {
        if (image[i] != 0) at.push_back(i);
    }
    return at;
}

Bytes Slice(const Bytes& image, size_t first, size_t count)
{
    return Bytes(image.begin() + static_cast<long>(first), image.begin() + static_cast<long>(first + count));
}

bool ZeroIn(const Bytes& image, size_t first, size_t end)
{
    return std::all_of(image.begin() + static_cast<long>(first), image.begin() + static_cast<long>(end),
                       [](uint8_t b) { return b == 0; });
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Lines of `text` that start with exactly `tabs` tabs and end in ':'.
std::vector<std::string> LabelsAt(const std::string& text, size_t tabs)
{
    std::vector<std::string> labels;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (line.size() > tabs && line.compare(0, tabs, std::string(tabs, '\t')) == 0 && line[tabs] != '\t' &&
            line.back() == ':')
            labels.push_back(line.substr(tabs));
    }
    return labels;
}

template <typename T>
std::string Listing(void (*print)(const T*, FILE*, int), const T& value)
{
    return CapturePrint([&](FILE* f) { print(&value, f, 0); });
}

// ---- PHY microcontroller data memory

TEST(PyralPhyUcMemoryGoldens, AreasSitWhereTheMemoryMapPutsThem)
{
    ASSERT_EQ(pyral_phy_uc_data_ports_size(), 33376u);
    ASSERT_EQ(pyral_port_debug_size(), 4800u);
    auto memory = Zeroed<pyral_phy_uc_data_ports>();
    memory->lane[7].subroutines_lifo.PlaceHolder = 0xA1B2C3D4;
    memory->port[1].debug.PlaceHolder = 0x11223344;
    memory->opamp_calibration_results.port[1].opamp_data[301].opamp_calib_range = 0x3F;
    memory->lane[7].dynamic_vars.var[51].data = 0xFFFFF;
    memory->lane[7].static_vars.ffe_tap8_sign = 1;
    const Bytes image = Pack(pyral_phy_uc_data_ports_pack, *memory, 33376);
    EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x2EA0, 0x2EA1, 0x2EA2, 0x2EA3,  // port 1 debug word
                                                   0x4AD7,                          // opamp entry 301
                                                   0x7B70 + 0x290 + 0x1BA,          // bit 8 of the sign word
                                                   0x7B70 + 0x59D, 0x7B70 + 0x59E, 0x7B70 + 0x59F,  // var 51
                                                   0x81F0, 0x81F1, 0x81F2, 0x81F3}));  // lane 7 LIFO word
    EXPECT_EQ(Slice(image, 0x2EA0, 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Slice(image, 0x81F0, 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(image[0x4AD7], 0x3F);
    EXPECT_EQ(image[0x7B70 + 0x290 + 0x1BA], 0x01);
    EXPECT_EQ(Slice(image, 0x7B70 + 0x59C, 4), (Bytes{0x00, 0x0F, 0xFF, 0xFF}));

    // port 1's SerDes constants start the port at 0x21F0: its first word comes from the port element
    const Bytes ports = WrittenBits(pyral_phy_uc_data_ports_pack, 33376);
    EXPECT_EQ(Slice(ports, 0x21F0, 8048), Slice(WrittenBits(pyral_port_data_pack, 8048), 0, 8048));
    EXPECT_EQ(Slice(ports, 0x4AE0 + 7 * 1776, 1776), WrittenBits(pyral_lane_data_pack, 1776));
}

TEST(PyralPhyUcMemoryGoldens, RoundTripKeepsEveryReservedAreaZero)
{
    const Bytes mask = WrittenBits(pyral_phy_uc_data_ports_pack, 33376);
    EXPECT_TRUE(UnpackReadsOnly(pyral_phy_uc_data_ports_unpack, mask));
    const struct {
        const char* what;
        size_t first;
        size_t end;
    } reserved[] = {
        {"shared constants", 0x128, 0x1C0},
        {"port 0 SerDes end", 0x0280 + 0xC30, 0x0280 + 0xCB0},
        {"port 0 debug after its word", 0x0F34, 0x21F0},
        {"port 1 SerDes end", 0x21F0 + 0xC30, 0x21F0 + 0xCB0},
        {"port 1 debug after its word", 0x2EA4, 0x4160},
        {"opamp port 0 tail", 0x4160 + 1208, 0x4620},
        {"opamp port 1 tail", 0x4620 + 1208, 0x4AE0},
        {"lane 0 consts end", 0x4AE0 + 0x27C, 0x4AE0 + 0x290},
        {"lane 0 search vars end", 0x4AE0 + 0x2CC, 0x4AE0 + 0x2E0},
        {"lane 0 static vars end", 0x4AE0 + 0x4A8, 0x4AE0 + 0x4D0},
        {"lane 7 LIFO after its word", 0x81F4, 0x8260},
    };
    for (const auto& r : reserved) EXPECT_TRUE(ZeroIn(mask, r.first, r.end)) << r.what;
    // 20-bit words: the top 12 bits of a data line, an opamp entry's top 15 bits
    EXPECT_EQ(Slice(mask, 0x4AE0 + 0x4D0, 4), (Bytes{0x00, 0x0F, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(mask, 0x4160, 4), (Bytes{0x00, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(mask, 0x7B70 + 0x290 + 0x1B8, 4), (Bytes{0x00, 0x00, 0x01, 0xFF}));

    // a patterned image unpacks and packs back to itself within the written bits
    Bytes pattern(33376);
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(i * 7 + 3) & mask[i];
    auto memory = Zeroed<pyral_phy_uc_data_ports>();
    pyral_phy_uc_data_ports_unpack(memory.get(), pattern.data());
    EXPECT_EQ(Pack(pyral_phy_uc_data_ports_pack, *memory, 33376), pattern);
}

TEST(PyralPhyUcMemoryGoldens, A2dCoreAndListings)
{
    pyral_a2d_core core{};
    core.power_up = 1;
    EXPECT_EQ(NonZero(Pack(pyral_a2d_core_pack, core, 64)), (std::vector<size_t>{3}));
    EXPECT_EQ(Pack(pyral_a2d_core_pack, core, 64)[3], 0x01);
    const Bytes a2d = WrittenBits(pyral_a2d_core_pack, 64);
    EXPECT_TRUE(ZeroIn(a2d, 0x28, 0x40));
    EXPECT_TRUE(UnpackReadsOnly(pyral_a2d_core_unpack, a2d));

    pyral_lane_vars vars{};
    vars.var[51].data = 0x12345;
    const std::string text = Listing(pyral_lane_vars_print, vars);
    EXPECT_EQ(Count(text, "======== pyral_data_line ========"), 52u);
    EXPECT_EQ(LabelsAt(text, 0).size(), 52u);
    EXPECT_EQ(LabelsAt(text, 0).front(), "var_000:");
    EXPECT_NE(text.find("var_051:\n\t======== pyral_data_line ========\n\tdata                 : 0x12345\n"),
              std::string::npos)
        << text.substr(text.size() - 200);
    EXPECT_EQ(text.find("var_052"), std::string::npos);

    auto opamp = Zeroed<pyral_opamp_calibration_results_ports>();
    const std::string results = Listing(pyral_opamp_calibration_results_ports_print, *opamp);
    EXPECT_EQ(LabelsAt(results, 0), (std::vector<std::string>{"port_000:", "port_001:"}));
    EXPECT_EQ(LabelsAt(results, 1).size(), 604u);
    EXPECT_EQ(LabelsAt(results, 1).back(), "opamp_data_301:");

    // the port debug area prints its one word
    pyral_port_debug debug{};
    debug.PlaceHolder = 0xDEADBEEF;
    Bytes expected(4800, 0x5A);
    expected[0] = 0xDE;
    expected[1] = 0xAD;
    expected[2] = 0xBE;
    expected[3] = 0xEF;
    EXPECT_EQ(Pack(pyral_port_debug_pack, debug, 4800, 0x5A), expected);
}

}  // namespace

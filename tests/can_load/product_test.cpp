// The product library built without vendor files, on a system where no
// vendor library is installed: the CAN creates say what was looked for and
// where, and how to carry a file in a build; that stays so for the process.
// Links the product library itself, through its C interface only.
#include <gtest/gtest.h>

#include <string>

#include "tarvel/tarvel.h"

namespace tarvel::can_load {
namespace {

std::string error(char* envelope) {
    std::string s(envelope);
    free_string(envelope);
    const std::string head = R"({"ok":false,"data":null,"unit":null,"error":")";
    if (s.rfind(head, 0) != 0) return "not a failure: " + s;
    return s.substr(head.size(), s.size() - head.size() - 2);
}

struct Vendor {
    const char* installed;  // the name the system's library has
    std::string where;      // a piece of the text that says where it was looked for
};

#ifdef _WIN32
const Vendor kPcan{"PCANBasic.dll", "in the system directory "};
const Vendor kCxcan{"ControlCAN.dll", "or in the application's directory "};
#else
const Vendor kPcan{"libpcanbasic.so", "by the dynamic linker's search (LD_LIBRARY_PATH"};
const Vendor kCxcan{"libcontrolcan.so", "by the dynamic linker's search (LD_LIBRARY_PATH"};
#endif

void expectNotFound(const std::string& text, const std::string& head, const Vendor& vendor, const char* option) {
    EXPECT_EQ(
        text.rfind(head + ": file is not embedded in this build, and no installed " + vendor.installed + " was found ",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find(vendor.where), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("build tarvel with -D") + option + " set to the vendor's " + vendor.installed),
              std::string::npos)
        << text;
}

TEST(ProductWithoutVendorFiles, PcanSaysWhatItLookedForAndHowToEmbed) {
    const std::string first = error(create_pcan_port(const_cast<char*>("USB0"), const_cast<char*>("500K")));
    expectNotFound(first, "read embedded dll failed: dll/PCANBasic.dll", kPcan, "TARVEL_PCANBASIC_FILE");
    EXPECT_EQ(error(create_pcan_port(const_cast<char*>("USB0"), const_cast<char*>("500K"))),
              "pcan lib not initialized");
}

TEST(ProductWithoutVendorFiles, CxcanSaysWhatItLookedForAndHowToEmbed) {
    const std::string first = error(create_cxcan_port(const_cast<char*>("CAN1"), const_cast<char*>("500K")));
    expectNotFound(first, "failed to load library: read embedded dll (dll/ControlCAN.dll", kCxcan,
                   "TARVEL_CONTROLCAN_FILE");
    EXPECT_EQ(first.back(), ')') << first;
    EXPECT_EQ(error(create_cxcan_port(const_cast<char*>("CAN1"), const_cast<char*>("500K"))), "failed to load library");
}

TEST(ProductWithoutVendorFiles, ListingsStillWork) {
    for (const char* type : {"PCAN", "CXCAN"}) {
        char* r = list_ports(const_cast<char*>(type));
        EXPECT_EQ(std::string(r).rfind(R"({"ok":true,"data":)", 0), 0u) << type << " " << r;
        free_string(r);
    }
}

}  // namespace
}  // namespace tarvel::can_load

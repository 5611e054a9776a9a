// The product library built without vendor files: the CAN creates say that
// the file is not carried, and that stays so for the process. Links the
// product library itself, through its C interface only.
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

TEST(ProductWithoutVendorFiles, PcanSaysTheFileIsNotEmbedded) {
    EXPECT_EQ(error(create_pcan_port(const_cast<char*>("USB0"), const_cast<char*>("500K"))),
              "read embedded dll failed: dll/PCANBasic.dll: file is not embedded in this build");
    EXPECT_EQ(error(create_pcan_port(const_cast<char*>("USB0"), const_cast<char*>("500K"))), "pcan lib not initialized");
}

TEST(ProductWithoutVendorFiles, CxcanSaysTheFileIsNotEmbedded) {
    EXPECT_EQ(error(create_cxcan_port(const_cast<char*>("CAN1"), const_cast<char*>("500K"))),
              "failed to load library: read embedded dll (dll/ControlCAN.dll: file is not embedded in this build)");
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

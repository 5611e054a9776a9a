// Writing descriptions as DCF and EDS: what is written reads back as the
// same description, and what cannot stand in a file is refused.
#include <gtest/gtest.h>

#include "eds/reader.h"
#include "eds/writer.h"
#include "fixtures.h"

using namespace tarvel;
using namespace tarvel::eds;
using tarvel::eds::testing::kDriveDcf;
using tarvel::eds::testing::Read;
using tarvel::eds::testing::Summary;

namespace {

TEST(EdsWriter, ADcfReadsBackAsTheSameDescription) {
    const Description original = Read(kDriveDcf);
    Result<std::string> text = WriteDcf(original);
    ASSERT_TRUE(text.ok()) << text.error().Message();
    const Description back = Read(*text);
    EXPECT_EQ(Summary(back), Summary(original));
    EXPECT_TRUE(back.warnings.empty()) << ToString(back.warnings[0]);
    EXPECT_EQ(back.file_info.keys, original.file_info.keys);
    EXPECT_EQ(back.device_info.vendor_name, original.device_info.vendor_name);
    EXPECT_EQ(back.device_info.vendor_number, original.device_info.vendor_number);
    EXPECT_EQ(back.device_info.product_number, original.device_info.product_number);
    EXPECT_EQ(back.device_info.revision_number, original.device_info.revision_number);
    EXPECT_EQ(back.device_info.order_code, original.device_info.order_code);
    EXPECT_EQ(back.device_info.baud_rates_kbit, original.device_info.baud_rates_kbit);
    EXPECT_EQ(back.device_info.simple_boot_up_slave, original.device_info.simple_boot_up_slave);
    EXPECT_EQ(back.device_info.granularity, original.device_info.granularity);
    EXPECT_EQ(back.device_info.nr_of_rx_pdo, original.device_info.nr_of_rx_pdo);
    EXPECT_EQ(back.device_info.nr_of_tx_pdo, original.device_info.nr_of_tx_pdo);
    ASSERT_TRUE(back.commissioning.has_value());
    EXPECT_EQ(back.commissioning->node_id, original.commissioning->node_id);
    EXPECT_EQ(back.commissioning->node_name, original.commissioning->node_name);
    EXPECT_EQ(back.commissioning->baud_rate_kbit, original.commissioning->baud_rate_kbit);
    EXPECT_EQ(back.comments, original.comments);
    EXPECT_EQ(back.dummy_types, original.dummy_types);
    // Written out, a compact object's sub-objects have sections of their own.
    EXPECT_EQ(back.FindObject(0x1003)->compact_sub_objects, 0);
    EXPECT_EQ(back.FindObject(0x1003)->subs.size(), 4u);
}

TEST(EdsWriter, AnEdsHasNoParameterValues) {
    const Description original = Read(kDriveDcf);
    Result<std::string> text = WriteEds(original);
    ASSERT_TRUE(text.ok()) << text.error().Message();
    EXPECT_EQ(text->find("ParameterValue"), std::string::npos);
    EXPECT_EQ(text->find("[DeviceComissioning]"), std::string::npos);
    const Description back = Read(*text);
    for (const Entry& e : back.Entries()) EXPECT_FALSE(e.sub->parameter_value.has_value()) << e.FullName();
    EXPECT_EQ(back.Entries().size(), original.Entries().size());
    EXPECT_EQ(back.Find(0x1800, 1)->sub->default_value->text, "$NODEID+0x180");
}

TEST(EdsWriter, ListsObjectsInIndexOrderWithCrLf) {
    Result<std::string> text = WriteDcf(Read(kDriveDcf));
    ASSERT_TRUE(text.ok());
    for (size_t i = text->find('\n'); i != std::string::npos; i = text->find('\n', i + 1))
        ASSERT_EQ((*text)[i - 1], '\r') << "a line end without CR at " << i;
    EXPECT_NE(text->find("[MandatoryObjects]\r\nSupportedObjects=3\r\n1=0x1000\r\n2=0x1001\r\n3=0x1018\r\n"),
              std::string::npos);
    EXPECT_NE(text->find("[OptionalObjects]\r\nSupportedObjects=6\r\n1=0x1003\r\n2=0x1008\r\n3=0x1800\r\n4=0x6040\r\n"
                         "5=0x6041\r\n6=0x607A\r\n"),
              std::string::npos);
    EXPECT_NE(text->find("[ManufacturerObjects]\r\nSupportedObjects=3\r\n1=0x2000\r\n2=0x2100\r\n3=0x2200\r\n"),
              std::string::npos);
    EXPECT_LT(text->find("[1000]"), text->find("[1018]"));  // index order, not the file's
    EXPECT_NE(
        text->find("[1018sub1]\r\nParameterName=Vendor-ID\r\nObjectType=0x7\r\nDataType=0x0007\r\nAccessType=ro\r\n"
                   "DefaultValue=0x00ABCDEF\r\nParameterValue=0x00ABCDEF\r\nPDOMapping=0\r\n"),
        std::string::npos);
    EXPECT_NE(text->find("[DeviceComissioning]\r\nNodeID=0x05\r\n"), std::string::npos);
    EXPECT_NE(text->find("[1003sub2]\r\nParameterName=Pre-defined error field_2\r\n"), std::string::npos);
}

TEST(EdsWriter, AddsTheEdsVersionWhenTheDescriptionHasNone) {
    Description d;
    Result<std::string> text = WriteEds(d);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->rfind("[FileInfo]\r\nEDSVersion=4.0\r\n", 0), 0u);
    EXPECT_TRUE(ReadText(*text).ok());
}

TEST(EdsWriter, RefusesTextsThatCannotStandInAFile) {
    struct Case {
        const char* text;
        const char* why;  // empty: writable
    };
    const Case cases[] = {
        {"Tarvel drive", ""},
        {"a;b", ""},
        {";leading", ""},
        {"gr\xC3\xB6\xC3\x9F"
         "e",
         ""},
        {"", ""},
        {" lead", "a text with blanks at its start or end would lose them"},
        {"trail\t", "a text with blanks at its start or end would lose them"},
        {"two\nlines", "a text with a line break or another control character cannot be written"},
        {"nul\x01", "a text with a line break or another control character cannot be written"},
        {"a ;b", "a text with ';' after a blank would be cut there as a comment"},
        {"\xFC", "the text is not UTF-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(WhyNotWritable(c.text), c.why) << c.text;

    Description d = Read(kDriveDcf);
    DataType text;
    StandardDataType(types::kVisibleString, text);
    ASSERT_FALSE(d.SetParameterValue(0x1008, 0, *BytesValue(text, "name ; with a comment")));
    Result<std::string> dcf = WriteDcf(d);
    ASSERT_FALSE(dcf.ok());
    EXPECT_EQ(dcf.error().Message(),
              "0x1008:00 ParameterValue: a text with ';' after a blank would be cut there as a comment");
    // An EDS carries no parameter values: that one is no obstacle there.
    EXPECT_TRUE(WriteEds(d).ok());
    d.device_info.vendor_name = "line\nbreak";
    EXPECT_EQ(WriteEds(d).error().Message(),
              "[DeviceInfo] VendorName: a text with a line break or another control character cannot be written");
}

}  // namespace

// A description's objects by address, by name and by pattern, and what
// AddObject() refuses of a description the program makes itself.
#include <gtest/gtest.h>

#include "eds/reader.h"
#include "fixtures.h"

using namespace tarvel;
using namespace tarvel::eds;
using tarvel::eds::testing::kDriveDcf;

namespace {

class EdsLookup : public ::testing::Test {
protected:
    void SetUp() override {
        Result<Description> d = ReadText(kDriveDcf);
        ASSERT_TRUE(d.ok()) << d.error().Message();
        d_ = std::move(d).value();
    }

    std::string Named(std::string_view name) const {
        Result<Entry> e = d_.FindName(name);
        return e ? AddressText(e->Index(), e->SubIndex()) : e.error().Message();
    }

    std::vector<std::string> Listed(std::string_view pattern) const {
        std::vector<std::string> out;
        for (const Entry& e : d_.List(pattern)) out.push_back(AddressText(e.Index(), e.SubIndex()));
        return out;
    }

    Description d_;
};

TEST_F(EdsLookup, ByName) {
    struct Case {
        const char* name;
        const char* found;
    };
    const Case cases[] = {
        {"Statusword", "0x6041:00"},
        {"statusword", "0x6041:00"},
        {" STATUSWORD ", "0x6041:00"},
        {"Target position", "0x607A:00"},
        {"target_position", "0x607A:00"},  // a shell word for it
        {"Identity object.Vendor-ID", "0x1018:01"},
        {"identity_object.vendor-id", "0x1018:01"},
        {"Vendor-ID", "0x1018:01"},  // unique: the sub-object's name alone
        {"Newest error", "0x1003:01"},
        {"Pre-defined error field.Number of entries", "0x1003:00"},
        {"Gains", "0x2200:01"},  // a compact sub-object named after its array
        {"Gains_2", "0x2200:02"},
        {"Gains.gains 2", "0x2200:02"},
        {"Identity object.Highest sub-index supported", "0x1018:00"},
        {"Highest sub-index supported",
         "Highest sub-index supported names 2 objects: 0x1018:00 Identity object.Highest sub-index supported, "
         "0x1800:00 TPDO1 communication parameter.Highest sub-index supported; give the full name or the index"},
        {"Identity object",
         "Identity object is 0x1018, a RECORD: name one of its sub-objects, e.g. Identity object.Vendor-ID"},
        {"Status", "no object named Status"},
        {"Statusword.x", "no object named Statusword.x"},
        {"", "no object named "},
    };
    for (const Case& c : cases) EXPECT_EQ(Named(c.name), c.found) << c.name;
}

TEST_F(EdsLookup, AFullNameComesBeforeASubObjectsName) {
    // A VAR named like a sub-object elsewhere: the VAR is the name's, the
    // sub-object keeps its full name.
    Object vendor;
    vendor.index = 0x2300;
    vendor.name = "Vendor-ID";
    vendor.subs.push_back(SubObject{});
    vendor.subs[0].name = vendor.name;
    StandardDataType(types::kUnsigned32, vendor.subs[0].type);
    ASSERT_FALSE(d_.AddObject(vendor));
    EXPECT_EQ(Named("Vendor-ID"), "0x2300:00");
    EXPECT_EQ(Named("Identity object.Vendor-ID"), "0x1018:01");
}

TEST_F(EdsLookup, ByAddress) {
    std::optional<Entry> e = d_.Find(0x1018, 0x02);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->FullName(), "Identity object.Product code");
    EXPECT_EQ(e->Od(), 0x101802u);
    EXPECT_FALSE(d_.Find(0x1018, 0x03).has_value());
    EXPECT_FALSE(d_.Find(0x1019, 0x00).has_value());

    Result<Entry> statusword = d_.FindIndex(0x6041);
    ASSERT_TRUE(statusword.ok());
    EXPECT_EQ(statusword->FullName(), "Statusword");
    EXPECT_EQ(statusword->SubIndex(), 0);
    EXPECT_EQ(d_.FindIndex(0x1018).error().Message(),
              "0x1018 Identity object is a RECORD: give a sub-index, e.g. 0x1018:01");
    EXPECT_EQ(d_.FindIndex(0x5FFF).error().Message(), "0x5FFF is not in the description");
}

TEST_F(EdsLookup, ByPattern) {
    EXPECT_EQ(d_.List("").size(), d_.Entries().size());
    EXPECT_EQ(Listed("status"), (std::vector<std::string>{"0x6041:00"}));
    EXPECT_EQ(Listed("*word"), (std::vector<std::string>{"0x6041:00", "0x6040:00"}));  // the file's order
    EXPECT_EQ(Listed("0x60"), (std::vector<std::string>{"0x6041:00", "0x6040:00", "0x607A:00"}));
    EXPECT_EQ(Listed("0x607a"), (std::vector<std::string>{"0x607A:00"}));
    EXPECT_EQ(Listed("0x1018:0?"), (std::vector<std::string>{"0x1018:00", "0x1018:01", "0x1018:02"}));
    EXPECT_EQ(Listed("0X1003:0[1]"), std::vector<std::string>{});
    // With wildcards the sub-object's own name counts too.
    EXPECT_EQ(Listed("vendor*"), (std::vector<std::string>{"0x1018:01"}));
    EXPECT_EQ(Listed("*.highest sub-index supported"), (std::vector<std::string>{"0x1018:00", "0x1800:00"}));
    EXPECT_EQ(Listed("gains?2"), (std::vector<std::string>{"0x2200:02"}));
    EXPECT_EQ(Listed("nothing like it"), std::vector<std::string>{});
}

TEST_F(EdsLookup, EntriesInTheFilesOrder) {
    std::vector<std::string> all;
    for (const Entry& e : d_.Entries()) all.push_back(AddressText(e.Index(), e.SubIndex()));
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
              (std::vector<std::string>{"0x1018:00", "0x1018:01", "0x1018:02", "0x1000:00", "0x1001:00"}));
}

TEST_F(EdsLookup, ParameterValuesSuitTheirType) {
    DataType u16;
    StandardDataType(types::kUnsigned16, u16);
    ASSERT_FALSE(d_.SetParameterValue(0x6041, 0, *IntegerValue(u16, 0x0237)));
    EXPECT_EQ(d_.Find(0x6041, 0)->sub->parameter_value->Unsigned(), 0x0237u);
    DataType text;
    StandardDataType(types::kVisibleString, text);
    EXPECT_EQ(d_.SetParameterValue(0x6041, 0, *BytesValue(text, "x")).Message(),
              "0x6041:00 ParameterValue: x is not a value of UNSIGNED16");
    EXPECT_EQ(d_.SetParameterValue(0x6041, 1, *IntegerValue(u16, 1)).Message(), "0x6041:01 is not in the description");
}

SubObject Var(uint8_t sub, uint16_t type) {
    SubObject s;
    s.sub = sub;
    s.name = "v" + std::to_string(sub);
    EXPECT_TRUE(StandardDataType(type, s.type));
    return s;
}

Object Make(uint16_t index, ObjectType type, std::vector<SubObject> subs) {
    Object o;
    o.index = index;
    o.name = "object";
    o.object_type = type;
    o.subs = std::move(subs);
    return o;
}

TEST(EdsDescription, AddObjectRefusesWhatNoFileCouldSay) {
    Description d;
    ASSERT_FALSE(d.AddObject(Make(0x2000, ObjectType::Var, {Var(0, types::kUnsigned8)})));
    SubObject wrong_form = Var(0, types::kVisibleString);
    DataType u8;
    StandardDataType(types::kUnsigned8, u8);
    wrong_form.default_value = *IntegerValue(u8, 1);
    SubObject record_sub = Var(1, types::kUnsigned8);
    record_sub.object_type = ObjectType::Record;
    struct Case {
        Object object;
        const char* error;
    };
    const Case cases[] = {
        {Make(0x2000, ObjectType::Var, {Var(0, types::kUnsigned8)}), "0x2000 is described twice"},
        {Make(0x0000, ObjectType::Var, {Var(0, types::kUnsigned8)}), "0x0000 is a reserved index"},
        {Make(0x0FFF, ObjectType::Var, {Var(0, types::kUnsigned8)}), "0x0FFF is a reserved index"},
        {Make(0x2001, ObjectType::Var, {Var(1, types::kUnsigned8)}),
         "0x2001 is a VAR: it has one value, at sub-index 0"},
        {Make(0x2001, ObjectType::Var, {}), "0x2001 is a VAR: it has one value, at sub-index 0"},
        {Make(0x2001, ObjectType::Record, {Var(1, types::kUnsigned8), Var(1, types::kUnsigned8)}),
         "0x2001:01 comes after 0x2001:01: sub-indices must rise"},
        {Make(0x2001, ObjectType::Record, {Var(2, types::kUnsigned8), Var(1, types::kUnsigned8)}),
         "0x2001:01 comes after 0x2001:02: sub-indices must rise"},
        {Make(0x2001, ObjectType::Var, {wrong_form}), "0x2001:00 DefaultValue: 0x01 is not a value of VISIBLE_STRING"},
        {Make(0x2001, ObjectType::Record, {record_sub}), "0x2001:01 is a RECORD: a sub-object is a VAR or a DOMAIN"},
    };
    for (const Case& c : cases) EXPECT_EQ(d.AddObject(c.object).Message(), c.error);
    EXPECT_EQ(d.Objects().size(), 1u);  // nothing of a refused object stays
    EXPECT_EQ(d.Entries().size(), 1u);
}

}  // namespace

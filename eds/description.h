// A device description: what an EDS or DCF file (CiA 306) says about a
// CANopen device, its identity and every object of its object dictionary.
//
// Every object holds its values in sub-objects: a VAR or DOMAIN object has
// exactly one, at sub-index 0, with the object's own name; an ARRAY or
// RECORD has those the file describes, in sub-index order. So a caller walks
// Entries() for everything that can be read or written.
//
// Names. Each entry has a full name: the object's ParameterName for a VAR
// or DOMAIN ("Statusword"), "<object>.<sub-object>" for a sub-object of an
// ARRAY or RECORD ("Identity object.Vendor-ID"). FindName() takes the full
// name, or the sub-object's name alone where no other entry has it
// ("Vendor-ID"). Names compare without regard to ASCII case, and '_'
// matches a blank, so "identity_object.vendor-id" is a shell word for the
// same entry.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "eds/data_type.h"
#include "eds/value.h"

namespace tarvel::eds {

// The object codes of CiA 301 that a description uses.
enum class ObjectType : uint8_t {
    Domain = 0x2,
    DefType = 0x5,
    DefStruct = 0x6,
    Var = 0x7,
    Array = 0x8,
    Record = 0x9,
};
std::string_view ObjectTypeName(ObjectType type);  // "VAR", "ARRAY", ...

enum class Access { ReadOnly, WriteOnly, ReadWrite, ReadWriteRead, ReadWriteWrite, Const };
std::string_view AccessName(Access access);  // "ro", "wo", "rw", "rwr", "rww", "const"
// ro, rw, rwr, rww and const may be read; wo, rw, rwr and rww written.
bool IsReadable(Access access);
bool IsWritable(Access access);

struct SubObject {
    uint8_t sub = 0;
    std::string name;
    ObjectType object_type = ObjectType::Var;  // Var or Domain
    DataType type;
    Access access = Access::ReadOnly;
    bool pdo_mapping = false;
    std::optional<Value> default_value;
    std::optional<Value> parameter_value;  // the device's value, in a DCF
    std::optional<Value> low_limit;
    std::optional<Value> high_limit;
    int line = 0;  // of its section, 0 for one the program made

    bool Readable() const { return IsReadable(access); }
    bool Writable() const { return IsWritable(access); }
};

struct Object {
    uint16_t index = 0;
    std::string name;
    ObjectType object_type = ObjectType::Var;
    // For an ARRAY or RECORD given with CompactSubObj: the number of
    // sub-objects after sub-index 0, which the file describes in the
    // object's own section.
    uint8_t compact_sub_objects = 0;
    std::vector<SubObject> subs;  // in sub-index order
    int line = 0;

    const SubObject* Sub(uint8_t sub) const;
    // Data type definitions (DEFTYPE, DEFSTRUCT) at indices 0x0001..0x025F.
    bool IsTypeDefinition() const { return index < 0x1000; }
};

// One addressable value of the description.
struct Entry {
    const Object* object = nullptr;
    const SubObject* sub = nullptr;

    uint16_t Index() const { return object->index; }
    uint8_t SubIndex() const { return sub->sub; }
    // index * 256 + sub-index, as the host library addresses an object.
    uint32_t Od() const { return uint32_t{object->index} << 8 | sub->sub; }
    std::string FullName() const;
};

struct FileInfo {
    std::vector<std::pair<std::string, std::string>> keys;  // in file order

    // The value of a key (compared without regard to case), empty if absent.
    std::string Get(std::string_view key) const;
    void Set(std::string key, std::string value);
};

struct DeviceInfo {
    std::string vendor_name;
    std::optional<uint32_t> vendor_number;
    std::string product_name;
    std::optional<uint32_t> product_number;
    std::optional<uint32_t> revision_number;
    std::string order_code;
    std::set<unsigned> baud_rates_kbit;  // the BaudRate_<kbit/s>=1 keys
    bool simple_boot_up_master = false;
    bool simple_boot_up_slave = false;
    uint8_t granularity = 0;
    bool dynamic_channels_supported = false;
    bool group_messaging = false;
    uint16_t nr_of_rx_pdo = 0;
    uint16_t nr_of_tx_pdo = 0;
    bool lss_supported = false;
    bool compact_pdo = false;
};

// The [DeviceComissioning] section of a DCF (CiA 306 spells it so).
struct Commissioning {
    std::optional<uint8_t> node_id;
    std::string node_name;
    std::optional<unsigned> baud_rate_kbit;
    std::optional<uint32_t> net_number;
    std::string network_name;
    std::optional<uint32_t> lss_serial_number;
};

// Something the reader accepted but a careful author would mend; the tool
// shows them on request.
struct Warning {
    int line = 0;  // 0 for the file as a whole
    std::string text;
};
// "line 12: ..." (or the text alone for the file as a whole).
std::string ToString(const Warning& warning);

class Description {
public:
    FileInfo file_info;
    DeviceInfo device_info;
    std::optional<Commissioning> commissioning;
    std::vector<std::string> comments;  // the [Comments] lines
    std::set<uint16_t> dummy_types;     // [DummyUsage]: data types usable as dummy PDO entries
    std::vector<Warning> warnings;

    // Adds an object after the others. Fails, and adds nothing, when its
    // index is taken or reserved (0x0000, 0x0260..0x0FFF), when a VAR or
    // DOMAIN has other than one sub-object at sub-index 0, when sub-indices
    // repeat or are out of order, or when a value's form does not suit its
    // type.
    Error AddObject(Object object);

    // The objects in the order they were added (the file's order). Entries
    // and pointers into them stay valid until the next AddObject().
    const std::vector<Object>& Objects() const { return objects_; }
    // Every sub-object of every object, in that order.
    std::vector<Entry> Entries() const;

    const Object* FindObject(uint16_t index) const;
    std::optional<Entry> Find(uint16_t index, uint8_t sub) const;
    // The value an index alone names: sub-index 0 of a VAR or DOMAIN. Fails
    // for an absent index ("0x6041 is not in the description") and for an
    // ARRAY or RECORD ("0x1018 Identity object is a RECORD: give a
    // sub-index, e.g. 0x1018:01").
    Result<Entry> FindIndex(uint16_t index) const;
    // By name (see the top of this file). Fails with "no object named X", or
    // for a name several entries share with their full names.
    Result<Entry> FindName(std::string_view name) const;

    // The entries a pattern picks, in order. An empty pattern picks all. A
    // pattern that starts with "0x" is matched against the address
    // "0x6041:00" (upper-case hex) from its start: "0x6041", "0x60*",
    // "0x1018:0?". Any other pattern is matched against the full name and the
    // sub-object's name: with '*' (any text) or '?' (one character) it must
    // match the whole name; without, it must occur in it ("status" picks
    // "Statusword"). Case and '_' as in names.
    std::vector<Entry> List(std::string_view pattern) const;

    // Sets the value a DCF records for the device. Fails when the entry is
    // absent or the value's form does not suit its type.
    Error SetParameterValue(uint16_t index, uint8_t sub, Value value);

private:
    void IndexNames(size_t object_at);

    std::vector<Object> objects_;
    std::unordered_map<uint16_t, size_t> by_index_;
    // Folded full names and folded sub-object names -> (object, sub) positions.
    std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> by_full_name_;
    std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> by_sub_name_;
};

// The name folded for comparison: ASCII lower case, '_' as a blank.
std::string FoldName(std::string_view name);

}  // namespace tarvel::eds

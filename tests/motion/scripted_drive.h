// A drive that answers SDO frames from a small object map and records
// every transfer, for tests above the link driver.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace tarvel::testing {

struct Transfer {
    char kind;  // 'R' read, 'W' write
    int64_t od;
    int64_t value;  // written value decoded with the object's type; 0 for reads

    friend bool operator==(const Transfer&, const Transfer&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Transfer& t);
};

inline Transfer R(int64_t od) { return {'R', od, 0}; }
inline Transfer W(int64_t od, int64_t value) { return {'W', od, value}; }

// What the drive holds; shared between the test and the driver it hands out.
class ScriptedDrive {
public:
    // Defines an object with its DataType name and value.
    void Set(int64_t od, const std::string& type, int64_t value);
    // Answers every transfer of `od` with this abort code.
    // Changes the value of a defined object, keeping its type.
    void SetValue(int64_t od, int64_t value);
    void Abort(int64_t od, uint32_t code);
    int64_t Value(int64_t od) const;
    std::vector<Transfer> Transfers() const;
    std::vector<Transfer> Writes() const;

    // A link driver (RS-232 framing) talking to this drive.
    std::unique_ptr<driver::DriverProto> NewDriver();

    // The answer frame to one request frame.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& request);

private:
    struct Object {
        std::string type;
        int64_t value;
    };
    mutable std::mutex mu;
    std::map<int64_t, Object> objects;
    std::map<int64_t, uint32_t> aborts;
    std::vector<Transfer> transfers;
};

}  // namespace tarvel::testing

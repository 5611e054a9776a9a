/*
 * Loads the C API with a random mix of integer and text transfers until a shared flag says stop.
 * RunWorker builds a Worker on the calling thread, and its loop draws one operation at a time.
 * Each operation sends its call through Timed, which records the duration and any failure. A
 * successful result is then compared with the drive's own state, with the structure of the text or
 * with a fixed value; a text write is judged only by later reads. Verdicts go to the shared Stats,
 * and the loop carries on after a wrong value.
 */
#include "soak/soak_worker.h"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "objects.h"
#include "soak/envelope_reading.h"
#include "tarvel/tarvel.h"

namespace tarvel::soak {

namespace {

namespace objects = sim::objects;
using Clock = std::chrono::steady_clock;

struct OwnedObject {
    uint32_t od;
    const char* type;
    int64_t min, max;
};

// The worker's index picks its row, so the number of rows decides how many workers own an object.
// The bounds are int64_t because UINT32_MAX does not fit the signed 32-bit range.
constexpr OwnedObject kOwned[] = {
    {objects::kTestI8, "I8", -128, 127},
    {objects::kTestI16, "I16", -32768, 32767},
    {objects::kTestI32, "I32", INT32_MIN, INT32_MAX},
    {objects::kTestU8, "U8", 0, 255},
    {objects::kTestU16, "U16", 0, 65535},
    {objects::kTestU32, "U32", 0, UINT32_MAX},
};

constexpr int64_t kReadOnlyValue = 0x12345678;  // the drive's 0x2120:00
constexpr const char* kHardwareVersion = "SIM-HW 1.0";
constexpr int kNode = 1;

int Packed(uint32_t od) { return static_cast<int>(od); }
char* C(const char* s) { return const_cast<char*>(s); }
std::string Hex(uint32_t od) {
    char buf[16];
    // Six digits are a minimum: a full 32-bit value takes "0x", eight digits and the terminator,
    // 11 of the 16 bytes.
    snprintf(buf, sizeof buf, "0x%06X", od);
    return buf;
}

// A text that shows who wrote it: "S<writer>.<sequence>.<body>".
std::string ProvingText(unsigned writer, uint64_t sequence) {
    std::string text = "S" + std::to_string(writer) + "." + std::to_string(sequence) + ".";
    // The body has 0 to 96 letters. Writer 2 with sequence 3 starts at (62 + 21) % 26 = 5, which
    // gives "S2.3.fgh".
    const size_t body = sequence % 97;
    for (size_t i = 0; i < body; ++i) text += static_cast<char>('a' + (writer * 31 + sequence * 7 + i) % 26);
    return text;
}

// True for the drive's power-on text (empty) and for any text ProvingText makes.
bool IsProvingText(const std::string& text) {
    if (text.empty()) return true;
    unsigned writer = 0;
    unsigned long long sequence = 0;
    int used = 0;
    // The count of 2 leaves out %n, so `used` is what shows that the second dot matched too.
    // Rebuilding the whole text then rejects a cut or mixed body, and also a header such as
    // "S02.3.".
    if (sscanf(text.c_str(), "S%u.%llu.%n", &writer, &sequence, &used) != 2 || used <= 0) return false;
    return text == ProvingText(writer, sequence);
}

class Worker {
public:
    Worker(unsigned index, WorkerShared& shared, uint64_t seed) : index_(index), shared_(shared), rng_(seed) {}

    void Run() {
        while (!shared_.stop.load()) {
            const unsigned pick = rng_() % 100;
            // An owner spends picks 0 to 69 on its object, 70 to 84 on text and 85 to 99 on
            // constants. A worker without an object uses 0 to 84 for text. Odd picks write in the
            // first two groups.
            if (index_ < std::size(kOwned) && pick < 70) {
                (pick % 2 ? WriteOwned() : ReadOwned());
            } else if (pick < 85) {
                (pick % 2 ? WriteText() : ReadText());
            } else {
                (pick % 2 ? ReadConstantInt() : ReadConstantText());
            }
        }
    }

private:
    // Runs one call, timing it; the outcome's failure is counted by its text.
    template <typename Call>
    Outcome Timed(const std::string& what, Call call) {
        const auto start = Clock::now();
        // The measured span covers both the C call and Read's handling of its result.
        Outcome o = Read(call());
        shared_.stats.Call(Clock::now() - start, what);
        if (!o.ok) shared_.stats.Failure(o.error);
        return o;
    }

    void ReadOwned() {
        const OwnedObject& obj = kOwned[index_];
        sim::Drive& drive = shared_.link.Drive();
        const std::optional<int64_t> before = drive.ReadInt(obj.od);
        Outcome o = Timed("read_int " + Hex(obj.od), [&] { return read_int(kNode, Packed(obj.od), C(obj.type)); });
        const std::optional<int64_t> after = drive.ReadInt(obj.od);
        if (!o.ok) return;
        const std::optional<int64_t> got = IntegerOf(o);
        // The test of `got` is needed because two empty optionals compare equal: an answer without
        // an integer would otherwise pass when the drive reported none either.
        if (!got || (got != before && got != after)) {
            shared_.stats.WrongValue("read_int " + Hex(obj.od) + " returned " + o.data + ", the drive held " +
                                     std::to_string(before.value_or(-1)) + " / " + std::to_string(after.value_or(-1)));
            return;
        }
        shared_.stats.Checked();
    }

    void WriteOwned() {
        const OwnedObject& obj = kOwned[index_];
        std::uniform_int_distribution<int64_t> values(obj.min, obj.max);
        const int64_t value = values(rng_);
        // Taken before the write so that a restart during it shows. Epoch 4 before and after lets
        // the check run; 5 at the start, or 4 turning into 5 or 6, skips it.
        const uint64_t epoch = shared_.restart_epoch.load();
        // An unsigned value above INT32_MAX goes through int as its bit pattern: 3000000000 is
        // passed as -1294967296. The check below still compares with the original value.
        Outcome o = Timed("write_int " + Hex(obj.od),
                          [&] { return write_int(kNode, Packed(obj.od), C(obj.type), static_cast<int>(value)); });
        if (!o.ok || epoch % 2 == 1 || shared_.restart_epoch.load() != epoch) return;
        // A write's acknowledgement can outrun the drive's own bookkeeping by a
        // moment; a value that never arrives is the fault.
        sim::Drive& drive = shared_.link.Drive();
        // Twenty looks with 5 ms after each give the value about 100 ms to show up.
        for (int look = 0; look < 20; ++look) {
            if (drive.ReadInt(obj.od) == value) {
                shared_.stats.Checked();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        shared_.stats.WrongValue("write_int " + Hex(obj.od) + " of " + std::to_string(value) +
                                 " succeeded, the drive holds " + std::to_string(drive.ReadInt(obj.od).value_or(-1)));
    }

    void WriteText() {
        // The number goes up before the call, so a failed write uses one up as well and no text of
        // this worker repeats.
        const std::string text = ProvingText(index_, ++sequence_);
        Timed("write_string " + Hex(objects::kTestText),
              [&] { return write_string(kNode, Packed(objects::kTestText), const_cast<char*>(text.c_str())); });
    }

    void ReadText() {
        Outcome o = Timed("read_string " + Hex(objects::kTestText),
                          [&] { return read_string(kNode, Packed(objects::kTestText)); });
        if (!o.ok) return;
        const std::optional<std::string> text = PlainTextOf(o);
        // The text of any writer passes, since all workers share the object; the header names the
        // writer whose body it must carry.
        if (!text || !IsProvingText(*text)) {
            shared_.stats.WrongValue("read_string " + Hex(objects::kTestText) + " returned " + o.data);
            return;
        }
        shared_.stats.Checked();
    }

    void ReadConstantInt() {
        Outcome o = Timed("read_int " + Hex(objects::kTestReadOnly),
                          [&] { return read_int(kNode, Packed(objects::kTestReadOnly), C("U32")); });
        if (!o.ok) return;
        // An empty optional differs from every value, so an answer without an integer counts as
        // wrong here.
        if (IntegerOf(o) != kReadOnlyValue) {
            shared_.stats.WrongValue("read_int " + Hex(objects::kTestReadOnly) + " returned " + o.data);
            return;
        }
        shared_.stats.Checked();
    }

    void ReadConstantText() {
        Outcome o = Timed("read_string " + Hex(objects::kHardwareVersion),
                          [&] { return read_string(kNode, Packed(objects::kHardwareVersion)); });
        if (!o.ok) return;
        if (PlainTextOf(o) != std::string(kHardwareVersion)) {
            shared_.stats.WrongValue("read_string " + Hex(objects::kHardwareVersion) + " returned " + o.data);
            return;
        }
        shared_.stats.Checked();
    }

    const unsigned index_;
    WorkerShared& shared_;
    std::mt19937_64 rng_;
    uint64_t sequence_ = 0;
};

}  // namespace

void RunWorker(unsigned index, WorkerShared& shared, uint64_t seed) { Worker(index, shared, seed).Run(); }

}  // namespace tarvel::soak

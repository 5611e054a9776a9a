/*
 * Checks the layer that carries SDO frames over a serial byte stream. Bytes go into Feed, which
 * finds the ten-byte frames, has the Drive serve those meant for its node and returns the answer
 * as pieces, each with a pause. A frame is a node byte, eight SDO bytes and a checksum that brings
 * the sum of all ten to zero modulo 256. The framing keeps unfinished input between calls and
 * looks up faults in the Drive it was built on, so faults may be set before or after it is
 * constructed.
 */
#include <gtest/gtest.h>

#include "objects.h"
#include "serial_framing.h"
#include "sim/sdo_frames.h"

namespace tarvel::sim::test {
namespace {

using namespace objects;
using Bytes = std::vector<uint8_t>;

// Digits must come in pairs, since each step takes two characters; blanks may stand only between
// pairs.
Bytes Parse(const char* hex) {
    Bytes out;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

Bytes Frame(uint8_t node, const SdoFrame& sdo) {
    const SerialFrame f = MakeSerialFrame(node, sdo);
    return Bytes(f.begin(), f.end());
}

// Everything the framing answers to `in`, pieces joined.
std::string AnswerTo(SerialFraming& framing, const Bytes& in) {
    // Piece boundaries and pauses are lost here; AnswerWith keeps them.
    Bytes out;
    for (const Piece& p : framing.Feed(in)) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    return Hex(out);
}

TEST(SimSerialFraming, Checksum) {
    const Bytes abc = {0x61, 0x62, 0x63};
    // The checksum is the negated byte sum: 0x61 + 0x62 + 0x63 = 0x126, and 0x100 - 0x26 = 0xDA.
    // Checksum over a whole good frame, its last byte included, is therefore 0, which later tests
    // rely on.
    EXPECT_EQ(Checksum(abc), 0xDA);
    EXPECT_EQ(Checksum(Bytes{}), 0x00);
}

TEST(SimSerialFraming, AnswersTheFramesOfTheHostByteForByte) {
    Drive drive;
    SerialFraming framing(drive);
    ASSERT_TRUE(drive.WriteInt(kTestU16, 0x0237));
    const struct {
        const char* request;
        const char* answer;
    } rows[] = {
        // write Unsigned16 0x000F to the controlword
        {"01 2B 40 60 00 0F 00 00 00 25", "01 60 40 60 00 00 00 00 00 FF"},
        {"01 40 10 21 05 00 00 00 00 89", "01 4B 10 21 05 37 02 00 00 45"},
        // the text ABCDEFGH to 0x1008 and back
        {"01 21 08 10 00 08 00 00 00 BE", "01 60 08 10 00 00 00 00 00 87"},
        {"01 00 41 42 43 44 45 46 47 23", "01 20 00 00 00 00 00 00 00 DF"},
        {"01 1D 48 00 00 00 00 00 00 9A", "01 30 00 00 00 00 00 00 00 CF"},
        {"01 40 08 10 00 00 00 00 00 A7", "01 41 08 10 00 08 00 00 00 9E"},
        {"01 60 08 10 00 00 00 00 00 87", "01 00 41 42 43 44 45 46 47 23"},
        {"01 70 08 10 00 00 00 00 00 77", "01 1D 48 00 00 00 00 00 00 9A"},
    };
    // The rows share one drive and run in order: the text takes three requests to write and three
    // to read back, so moving or dropping one breaks those after it.
    for (const auto& row : rows) EXPECT_EQ(AnswerTo(framing, Parse(row.request)), row.answer) << row.request;
}

TEST(SimSerialFraming, AnInjectedAbortIsFramedLikeTheDrivesOwn) {
    Drive drive;
    Faults f;
    f.aborts[kStatusword] = 0x06020000;
    drive.SetFaults(f);
    SerialFraming framing(drive);
    EXPECT_EQ(AnswerTo(framing, Parse("01 40 41 60 00 00 00 00 00 1E")), "01 80 41 60 00 00 00 02 06 D6");
}

TEST(SimSerialFraming, AnswersOnlyGoodFramesForItsNode) {
    const Bytes read = Frame(5, Request(0x40, kTestReadOnly));
    const std::string answer = Hex(Frame(5, Request(0x43, kTestReadOnly, 0x12345678)));
    Bytes bad_checksum = read;
    // Flips one bit of the checksum byte; the node and the SDO bytes stay intact.
    bad_checksum[9] ^= 0x40;
    const Bytes other_node = Frame(6, Request(0x40, kTestReadOnly));
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // With a good frame behind it, the first ten bytes are these six plus four of the next frame.
    // The framing must move on to the real start instead of discarding all ten.
    const Bytes torn(read.begin(), read.begin() + 6);
    const struct {
        const char* what;
        Bytes in;
        int answers;
    } rows[] = {
        {"good frame", read, 1},
        {"wrong checksum", bad_checksum, 0},
        {"another node's frame", other_node, 0},
        {"garbage, then a good frame", join({{0x13, 0x00, 0xFF}, read}), 1},
        {"another node's frame, then ours", join({other_node, read}), 1},
        {"a torn frame, then a good one", join({torn, read}), 1},
        {"bad checksum, then a good frame", join({bad_checksum, read}), 1},
        {"two frames at once", join({read, read}), 2},
        {"nine bytes", Bytes(read.begin(), read.begin() + 9), 0},
        {"noise only", Bytes(37, 0x77), 0},
    };
    for (const auto& row : rows) {
        // The drive is node 5, so a frame for node 6 gets no answer although its checksum is
        // right.
        Drive drive(5);
        SerialFraming framing(drive);
        std::string expected;
        for (int i = 0; i < row.answers; ++i) expected += (i ? " " : "") + answer;
        EXPECT_EQ(AnswerTo(framing, row.in), expected) << row.what;
        // What stays buffered must be shorter than a frame, so noise cannot pile up: most of the
        // 37 noise bytes have to be dropped.
        EXPECT_LT(framing.Pending(), kSerialFrameBytes) << row.what;
    }
}

TEST(SimSerialFraming, AFrameInPiecesIsAnsweredOnceComplete) {
    Drive drive;
    SerialFraming framing(drive);
    const Bytes read = Frame(1, Request(0x40, kTestReadOnly));
    // The bound i + 1 < size feeds the first nine bytes singly; index 9 below completes the frame.
    for (size_t i = 0; i + 1 < read.size(); ++i) EXPECT_TRUE(framing.Feed(std::span(&read[i], 1)).empty());
    EXPECT_EQ(framing.Feed(std::span(&read[9], 1)).size(), 1u);
}

// sizes and pauses_ms run in parallel, one entry per piece, while bytes joins the pieces. A silent
// answer leaves all three empty.
struct Shaped {
    std::vector<size_t> sizes;
    std::vector<long> pauses_ms;
    Bytes bytes;
};

// Serves the same read on a new drive each time, so faults of one call cannot reach the next.
Shaped AnswerWith(const Faults& faults) {
    Drive drive;
    drive.SetFaults(faults);
    SerialFraming framing(drive);
    Shaped s;
    for (const Piece& p : framing.Feed(Frame(1, Request(0x40, kTestReadOnly)))) {
        s.sizes.push_back(p.bytes.size());
        s.pauses_ms.push_back(static_cast<long>(p.pause.count()));
        s.bytes.insert(s.bytes.end(), p.bytes.begin(), p.bytes.end());
    }
    return s;
}

TEST(SimSerialFraming, FaultsShapeTheAnswer) {
    const Bytes good = Frame(1, Request(0x43, kTestReadOnly, 0x12345678));
    Faults delay, split, split3, extra, bad, wrong, garbage, silent, late_split;
    delay.answer_delay = std::chrono::milliseconds(250);
    split.split = {4, 6};
    split3.split = {3};
    extra.extra_bytes = {0xEE, 0xEE};
    bad.bad_checksum = true;
    wrong.wrong_node = true;
    garbage.garbage = 10;
    silent.silent = true;
    late_split.split = {4, 6};
    late_split.answer_delay = std::chrono::milliseconds(100);
    late_split.split_pause = std::chrono::milliseconds(30);
    const struct {
        const char* what;
        Faults faults;
        std::vector<size_t> sizes;
        // The first piece carries answer_delay and the second split_pause, which is 50 ms unless
        // set: a delay of 100 with a split_pause of 30 gives {100, 30}.
        std::vector<long> pauses_ms;
    } rows[] = {
        {"none", {}, {10}, {0}},
        {"delay", delay, {10}, {250}},
        {"split 4,6", split, {4, 6}, {0, 50}},
        {"split 3: the rest last", split3, {3, 7}, {0, 50}},
        {"delay and split", late_split, {4, 6}, {100, 30}},
        {"extra bytes", extra, {12}, {0}},
        {"bad checksum", bad, {10}, {0}},
        {"wrong node", wrong, {10}, {0}},
        {"garbage", garbage, {10}, {0}},
        {"silent", silent, {}, {}},
    };
    for (const auto& row : rows) {
        const Shaped s = AnswerWith(row.faults);
        EXPECT_EQ(s.sizes, row.sizes) << row.what;
        EXPECT_EQ(s.pauses_ms, row.pauses_ms) << row.what;
    }
    EXPECT_EQ(AnswerWith(split).bytes, good);
    EXPECT_EQ(Hex(AnswerWith(extra).bytes), Hex(good) + " EE EE");

    const Bytes b = AnswerWith(bad).bytes;
    // The first nine bytes must match the good answer, which leaves the checksum as the one wrong
    // byte.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 9), Bytes(good.begin(), good.begin() + 9));
    EXPECT_NE(Checksum(b), 0);

    // The checksum is computed for the changed node byte, so a host that looks only at the sum
    // would accept this frame; it has to compare the node too.
    const Bytes w = AnswerWith(wrong).bytes;
    EXPECT_EQ(w[0], 2) << "node + 1";
    EXPECT_EQ(Checksum(w), 0) << "only the node byte is wrong";

    const Bytes g = AnswerWith(garbage).bytes;
    EXPECT_NE(g, good);
    EXPECT_NE(Checksum(g), 0) << "garbage never passes for a frame";
}

TEST(SimSerialFraming, CountedFaultsClearThemselves) {
    Drive drive;
    Faults f;
    f.silent = true;
    // Counts answers: two requests go unanswered, then the silent flag resets itself and the third
    // is answered.
    f.count = 2;
    f.aborts[kTestU8] = 0x06020000;
    drive.SetFaults(f);
    SerialFraming framing(drive);
    const Bytes read = Frame(1, Request(0x40, kTestReadOnly));
    EXPECT_TRUE(framing.Feed(read).empty());
    EXPECT_TRUE(framing.Feed(read).empty());
    EXPECT_EQ(framing.Feed(read).size(), 1u);
    EXPECT_FALSE(drive.GetFaults().silent);
    EXPECT_EQ(drive.GetFaults().aborts.size(), 1u) << "aborts are not per answer";
}

TEST(SimSerialFraming, SilenceStillServesTheRequest) {
    Drive drive;
    Faults f;
    f.silent = true;
    drive.SetFaults(f);
    SerialFraming framing(drive);
    // The write is carried out and only its answer is withheld, so to a host a missing answer does
    // not prove that nothing was written.
    EXPECT_TRUE(framing.Feed(Frame(1, Request(0x23, kTestU32, 77))).empty());
    EXPECT_EQ(drive.ReadInt(kTestU32), 77);
}

TEST(SimSerialFraming, StreamChunksOnlyWhileTheFaultIsOn) {
    Drive drive;
    SerialFraming framing(drive);
    EXPECT_TRUE(framing.StreamChunk().empty());
    Faults f;
    f.stream = true;
    drive.SetFaults(f);
    const Bytes chunk = framing.StreamChunk();
    ASSERT_EQ(chunk.size(), kSerialFrameBytes);
    // The chunk is as long as a frame but has a wrong sum, so a reader that checks it cannot take
    // it for an answer.
    EXPECT_NE(Checksum(chunk), 0);
    drive.ClearFaults();
    EXPECT_TRUE(framing.StreamChunk().empty());
}

}  // namespace
}  // namespace tarvel::sim::test

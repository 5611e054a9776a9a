/*
 * Feeds argument lists to the simulator's option parser and checks the filled Options or the exact
 * error text. ParseOptions works against a table of transports, here a made-up one, so neither a
 * pty nor a CAN bus is touched. ParseFaults covers the fault options on their own, DriveNodes
 * turns the parsed options into a node list, and ParseOd reads object addresses. The error texts
 * are compared in full, so rewording one means changing it here too.
 */
#include <gtest/gtest.h>

#include "options.h"

namespace tarvel::sim {
namespace {

// Each transport brings its own options with a placeholder for their value. The empty placeholder
// of "loopback" makes it a plain switch. The last field is null, so parsing and the usage text
// must do without it.
const std::vector<Transport> kTransports = {
    {"serial", "pty", {{"link", "PATH", ""}}, nullptr},
    {"can", "bus", {{"channel", "NAME", ""}, {"loopback", "", ""}}, nullptr},
};

TEST(SimOptions, ParsesTransportsNodeAndFaults) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--serial",
                              "--link",
                              "/tmp/x",
                              "--node",
                              "0x7F",
                              "--delay-ms",
                              "300",
                              "--split",
                              "4,6",
                              "--split-pause-ms",
                              "20",
                              "--extra",
                              "3",
                              "--garbage",
                              "12",
                              "--bad-checksum",
                              "--wrong-node",
                              "--silent",
                              "--stream",
                              "--count",
                              "2",
                              "--abort",
                              "0x606100=0x06020000",
                              "--abort",
                              "0x1008:00=0x08000020",
                              "--commands",
                              "--torque-nm",
                              "-1.5"},
                             kTransports, o, error))
        << error;
    EXPECT_EQ(o.transports, std::vector<std::string>{"serial"});
    EXPECT_EQ(o.transport_options.at("link"), "/tmp/x");
    EXPECT_EQ(o.node, 0x7F);
    EXPECT_TRUE(o.commands);
    // The value "-1.5" starts with a dash and must still be taken as the value of --torque-nm, not
    // as an option.
    EXPECT_EQ(o.torque_nm, -1.5);
    const Faults& f = o.faults;
    EXPECT_EQ(f.answer_delay.count(), 300);
    EXPECT_EQ(f.split, (std::vector<size_t>{4, 6}));
    EXPECT_EQ(f.split_pause.count(), 20);
    // Only the number of extra bytes is fixed here, not their content.
    EXPECT_EQ(f.extra_bytes.size(), 3u);
    EXPECT_EQ(f.garbage, 12u);
    EXPECT_TRUE(f.bad_checksum && f.wrong_node && f.silent && f.stream);
    EXPECT_EQ(f.count, 2u);
    // Both spellings end up as one key, the index shifted by eight bits plus the subindex:
    // 0x1008:00 becomes 0x100800.
    EXPECT_EQ(f.aborts.at(0x606100), 0x06020000u);
    EXPECT_EQ(f.aborts.at(0x100800), 0x08000020u);
}

TEST(SimOptions, UsageErrors) {
    // The limits are probed from just outside: node 256, a subindex of 0x100 that does not fit one
    // byte, and an abort code wider than 32 bits. "nan" is a valid floating-point text, so a range
    // check has to reject it, and "2x" shows that trailing characters count as an error.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } rows[] = {
        {{}, "choose a transport --serial --can"},
        {{"--node", "1"}, "choose a transport --serial --can"},
        {{"--serial", "--bogus"}, "unknown option: --bogus"},
        {{"--serial", "--link"}, "--link needs a value"},
        {{"--can", "--link", "/tmp/x"}, "--link belongs to a transport that was not chosen"},
        {{"--serial", "--node", "256"}, "--node needs a node number 0..255"},
        {{"--serial", "--node"}, "--node needs a node number 0..255"},
        {{"--serial", "--delay-ms", "abc"}, "invalid value for --delay-ms: abc"},
        {{"--serial", "--delay-ms"}, "--delay-ms needs a value"},
        {{"--serial", "--split", "4,0"}, "invalid value for --split: 4,0"},
        {{"--serial", "--split", ""}, "invalid value for --split: "},
        {{"--serial", "--abort", "0x606100"}, "invalid value for --abort: 0x606100"},
        {{"--serial", "--abort", "0x6061:100=1"}, "invalid value for --abort: 0x6061:100=1"},
        {{"--serial", "--abort", "0x606100=0x1FFFFFFFF"}, "invalid value for --abort: 0x606100=0x1FFFFFFFF"},
        {{"--serial", "--torque-nm", "nan"}, "--torque-nm needs a torque in Nm, -1000..1000"},
        {{"--serial", "--torque-nm", "2x"}, "--torque-nm needs a torque in Nm, -1000..1000"},
        {{"--serial", "--torque-nm", "1e9"}, "--torque-nm needs a torque in Nm, -1000..1000"},
    };
    for (const auto& row : rows) {
        // New for each row, so no transport or fault from an earlier row can hide a missing one.
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(row.args, kTransports, o, error)) << row.error;
        EXPECT_EQ(error, row.error);
    }
}

TEST(SimOptions, SeveralNodesAndAStartingFault) {
    Options o;
    std::string error;
    ASSERT_TRUE(
        ParseOptions({"--serial", "--nodes", "1,2,0x05", "--fault", "0x2310", "--ignore-halt"}, kTransports, o, error))
        << error;
    // With --nodes the list is used in its given order, decimal and hexadecimal mixed; with --node
    // alone, as below, it has one entry.
    EXPECT_EQ(DriveNodes(o), (std::vector<uint8_t>{1, 2, 5}));
    EXPECT_EQ(o.fault, 0x2310);
    EXPECT_TRUE(o.faults.ignore_halt);
    Options single;
    ASSERT_TRUE(ParseOptions({"--serial", "--node", "7"}, kTransports, single, error));
    EXPECT_EQ(DriveNodes(single), std::vector<uint8_t>{7});
    // The first element spells out its type because the loop range takes its element type from it;
    // bare braces alone would not compile.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--serial", "--nodes", "1,1"},
                                                {"--serial", "--nodes", "1,256"},
                                                {"--serial", "--nodes", ""},
                                                {"--serial", "--nodes"}}) {
        EXPECT_FALSE(ParseOptions(bad, kTransports, o, error));
        EXPECT_EQ(error, "--nodes needs node numbers 0..255, each once, such as 1,2,5");
    }
    // One above the largest 16-bit error code.
    EXPECT_FALSE(ParseOptions({"--serial", "--fault", "0x10000"}, kTransports, o, error));
    EXPECT_EQ(error, "--fault needs an error code 0..0xFFFF");
}

TEST(SimOptions, HelpNeedsNoTransport) {
    Options o;
    std::string error;
    // An empty argument list is an error for lack of a transport, but --help lifts that
    // requirement.
    ASSERT_TRUE(ParseOptions({"--help"}, kTransports, o, error));
    EXPECT_TRUE(o.help);
    // The usage text is built from the same table, so a transport's options appear in it with
    // their placeholder, as in "--link PATH".
    const std::string usage = Usage(kTransports);
    for (const char* word : {"--serial", "--link PATH", "--can", "--loopback", "--delay-ms", "--abort", "--stream"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

TEST(SimOptions, FaultLinesAcceptOnlyFaults) {
    Faults f;
    std::string error;
    ASSERT_TRUE(ParseFaults({"--silent", "--count", "1"}, f, error));
    EXPECT_TRUE(f.silent);
    // Choosing a transport belongs to program start, so the fault parser treats the name as
    // unknown.
    EXPECT_FALSE(ParseFaults({"--serial"}, f, error));
    EXPECT_EQ(error, "unknown fault option: --serial");
}

// An address is either one number holding index and subindex or the two split by a colon. The
// subindex is hexadecimal with or without its prefix, so 0F is 15. 0x1000000 needs 25 bits, one
// more than both parts have, and a colon must be followed by something.
TEST(SimOptions, ObjectAddresses) {
    EXPECT_EQ(ParseOd("0x607A00"), 0x607A00u);
    EXPECT_EQ(ParseOd("0x6410:0F"), 0x64100Fu);
    EXPECT_EQ(ParseOd("0x6410:0x0F"), 0x64100Fu);
    EXPECT_EQ(ParseOd("0x1000000"), std::nullopt);
    EXPECT_EQ(ParseOd("0x6410:"), std::nullopt);
    EXPECT_EQ(ParseOd(""), std::nullopt);
}

}  // namespace
}  // namespace tarvel::sim

/*
 * Checks how a captured remote is rendered in three export formats: a Linux keymap in TOML, a
 * lircd config and a Flipper .ir file, plus the warnings each format raises. Frames are built by
 * hand with a local copy of rc-core's scancode rule, gathered into a Remote by MakeRemote, and
 * passed to Render or ExportWarnings. kCodes gives, for each kind of frame, the text every format
 * must contain. A small .ir parser reads the Flipper output back to check the bytes a Flipper
 * would send. Outside Windows, two more tests hand the keymap to Python's tomllib and to
 * ir-keytable, and skip when those programs are absent.
 */
#include "decoder/remote_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"
#include "tests/tools/export_peers.h"

namespace nec::remote {
namespace {

using test::SplitLines;
using test::TempDir;
using test::WriteFile;

// rc-core's rule, written out here from its description rather than taken from the decoder.
analysis::Scancode RcCoreScancode(const FrameBytesArray& b) {
    // A broken command complement is checked first and wins whatever the address does; the address
    // bytes and the command bytes each go in swapped order. Trace with EE 87 5D A0: 0x5D ^ 0xA0 is
    // 0xFD, so the result is 87 EE A0 5D, the 0x87eea05d of kCodes.
    if ((b[2] ^ b[3]) != 0xFF) {
        return {analysis::Protocol::Nec32, static_cast<std::uint32_t>(b[1]) << 24U |
                                               static_cast<std::uint32_t>(b[0]) << 16U |
                                               static_cast<std::uint32_t>(b[3]) << 8U | b[2]};
    }
    // Only the command complement holds here, so the 16-bit address is kept whole: 86 6B 1C E3
    // gives 0x866b1c.
    if ((b[0] ^ b[1]) != 0xFF) {
        return {analysis::Protocol::NecX, static_cast<std::uint32_t>(b[0]) << 16U |
                                              static_cast<std::uint32_t>(b[1]) << 8U | b[2]};
    }
    // Both complements hold, so one address byte and one command byte are kept: 04 FB 08 F7 gives
    // 0x0408.
    return {analysis::Protocol::Nec, static_cast<std::uint32_t>(b[0]) << 8U | b[2]};
}

// Builds a frame whose timing is whole multiples of one unit, 562.5 µs by default: a 16-unit and
// an 8-unit length, then one 3-unit length among single units. The scancode comes from the local
// rule rather than the decoder, so each test compares the exporter against an independent reading.
analysis::Frame MakeFrame(const FrameBytesArray& bytes, std::uint64_t start = 0,
                          double unit = 562.5) {
    analysis::Frame f;
    f.bytes = bytes;
    f.scancode = RcCoreScancode(bytes);
    f.startMicros = start;
    f.timing = {16 * unit, 8 * unit, unit, unit, 3 * unit, unit, unit};
    return f;
}

// Keys keep the given order, and each frame starts one second after the one before, so no two
// start times are equal.
Remote MakeRemote(const std::vector<std::pair<std::string, FrameBytesArray>>& keys) {
    Remote r;
    r.name = "tv";
    std::uint64_t start = 0;
    for (const auto& [name, bytes] : keys) {
        r.keys.push_back({name, MakeFrame(bytes, start)});
        start += 1'000'000;
    }
    return r;
}

// One row per kind of frame: what each format must say about it.
struct CodeRow {
    FrameBytesArray bytes;
    std::string scancode;  // keymap
    std::string variant;
    // Each frame byte appears with its bits reversed, in frame order: 0x04 (00000100) becomes 0x20
    // (00100000), so 04 FB 08 F7 becomes 0x20DF10EF.
    std::string lircCode;  // 32 bits, LIRC's order
    std::string flipperProtocol;
    // NEC rows carry only the first address and command byte, padded with zeros to four; NECext
    // rows carry the first two bytes of each.
    std::string flipperAddress;
    std::string flipperCommand;
};

// A test that adds every row as a key expects the Flipper signals back in this row order, one
// signal per row.
const std::vector<CodeRow> kCodes = {
    {{0x04, 0xFB, 0x08, 0xF7}, "0x0408", "nec", "0x20DF10EF", "NEC", "04 00 00 00", "08 00 00 00"},
    {{0x00, 0xFF, 0x45, 0xBA}, "0x0045", "nec", "0x00FFA25D", "NEC", "00 00 00 00", "45 00 00 00"},
    // Extended address (only the command's complement holds).
    {{0x86, 0x6B, 0x1C, 0xE3},
     "0x866b1c",
     "necx",
     "0x61D638C7",
     "NECext",
     "86 6B 00 00",
     "1C E3 00 00"},
    // Neither: Apple-style 32 bits. rc-core swaps each pair into the scancode.
    {{0xEE, 0x87, 0x5D, 0xA0},
     "0x87eea05d",
     "nec32",
     "0x77E1BA05",
     "NECext",
     "EE 87 00 00",
     "5D A0 00 00"},
    // The address holds but the command does not: still nec32.
    {{0x04, 0xFB, 0x08, 0x08},
     "0xfb040808",
     "nec32",
     "0x20DF1010",
     "NECext",
     "04 FB 00 00",
     "08 08 00 00"},
};

TEST(RemoteExport, EachKindOfCodeInEachFormat) {
    for (const CodeRow& row : kCodes) {
        // All rows run inside one test, so the trace tags each failure with the row's scancode.
        SCOPED_TRACE(row.scancode);
        Remote r = MakeRemote({{"KEY_POWER", row.bytes}});
        // Guards the table itself: the expected keymap text must agree with the local rule before
        // the exporter is judged against it.
        EXPECT_EQ(ScancodeText(RcCoreScancode(row.bytes)), row.scancode);

        const std::string keymap = Render(r, ExportFormat::Keymap);
        EXPECT_NE(keymap.find("variant = \"" + row.variant + "\"\n"), std::string::npos) << keymap;
        EXPECT_NE(keymap.find(row.scancode + " = \"KEY_POWER\"\n"), std::string::npos) << keymap;

        // One key: its address bytes are shared, so they go to pre_data.
        const std::string lircd = Render(r, ExportFormat::Lircd);
        // With the first row, 0x20DF10EF splits into pre_data 0x20DF and a key code 0x10EF;
        // substr(2, 4) and substr(6, 4) skip the 0x and cut out those two halves.
        EXPECT_NE(lircd.find("pre_data       0x" + row.lircCode.substr(2, 4) + "\n"),
                  std::string::npos)
            << lircd;
        EXPECT_NE(lircd.find(" 0x" + row.lircCode.substr(6, 4) + "\n"), std::string::npos) << lircd;

        const std::string ir = Render(r, ExportFormat::Flipper);
        // Protocol, address and command must appear as consecutive lines, so the order of the
        // block is checked as well as its values.
        EXPECT_NE(ir.find("protocol: " + row.flipperProtocol + "\naddress: " + row.flipperAddress +
                          "\ncommand: " + row.flipperCommand + "\n"),
                  std::string::npos)
            << ir;
    }
}

// A remote of several addresses cannot share pre_data: whole 32-bit codes.
TEST(RemoteExport, LircdWithoutSharedAddressWritesThirtyTwoBits) {
    // The rows' LIRC codes begin 20DF, 00FF, 61D6, 77E1 and 20DF, so no 16-bit prefix is common to
    // every key and each key keeps its full code.
    Remote r;
    for (const CodeRow& row : kCodes) {
        r.keys.push_back({"KEY_" + row.scancode, MakeFrame(row.bytes)});
    }
    const std::string lircd = Render(r, ExportFormat::Lircd);
    EXPECT_NE(lircd.find("  bits            32\n"), std::string::npos) << lircd;
    // The search is over the whole text, so neither pre_data nor pre_data_bits may appear.
    EXPECT_EQ(lircd.find("pre_data"), std::string::npos) << lircd;
    for (const CodeRow& row : kCodes) {
        EXPECT_NE(lircd.find(" " + row.lircCode + "\n"), std::string::npos) << row.lircCode;
    }
}

// The timings are the means of what was measured, rounded; the gap is the measured period from
// a frame to its repeat code, the repeat code's own lengths the means of those seen.
TEST(RemoteExport, LircdTimingsAreMeasuredMeans) {
    Remote r =
        MakeRemote({{"KEY_A", {0x04, 0xFB, 0x08, 0xF7}}, {"KEY_B", {0x04, 0xFB, 0x09, 0xF6}}});
    // Header means: (9100 + 9000) / 2 = 9050 and (4400 + 4500) / 2 = 4450. The other lengths pair
    // up the same way: 600 and 580 give 590, 1650 and 1700 give 1675, 520 and 540 give 530, 610
    // and 590 give 600.
    r.keys[0].frame.timing = {9100, 4400, 600, 520, 1650, 610, 560};
    r.keys[1].frame.timing = {9000, 4500, 580, 540, 1700, 590, 565};
    const std::uint64_t a = r.keys[0].frame.startMicros;
    const std::uint64_t b = r.keys[1].frame.startMicros;
    const FrameBytesArray bytesA = r.keys[0].frame.bytes;
    const FrameBytesArray bytesB = r.keys[1].frame.bytes;
    // Repeat lengths average over all three: (9050 + 8950 + 9000) / 3 = 9000 and (2200 + 2300 +
    // 2250) / 3 = 2250. The gap averages only the two periods 108200 and 107800, giving 108000;
    // the third repeat's 300000 does not enter it.
    r.repeats = {
        {bytesA, true, a + 108'200, 9050, 2200},
        {bytesA, true, a + 216'000, 8950, 2300},  // 107 800 after the last
        {bytesB, true, b + 300'000, 9000, 2250},  // a missed repeat: no period sample
    };
    const std::string lircd = Render(r, ExportFormat::Lircd);
    EXPECT_NE(lircd.find("  header        9050  4450\n"), std::string::npos) << lircd;
    EXPECT_NE(lircd.find("  one            590  1675\n"), std::string::npos) << lircd;
    EXPECT_NE(lircd.find("  zero           590   530\n"), std::string::npos) << lircd;
    EXPECT_NE(lircd.find("  ptrail         600\n"), std::string::npos) << lircd;
    EXPECT_NE(lircd.find("  repeat        9000  2250\n"), std::string::npos) << lircd;
    EXPECT_NE(lircd.find("  gap          108000\n"), std::string::npos) << lircd;
}

// Nothing but frames: the period follows from the unit (192 units), the repeat code from the
// leader. A 4.5 ms leader family repeats whole frames and gets no repeat line.
TEST(RemoteExport, LircdWithoutRepeatsDerivesFromTheUnit) {
    Remote r = MakeRemote({{"KEY_A", {0x04, 0xFB, 0x08, 0xF7}}});
    // With a 500 µs unit, the period of 192 units is 192 × 500 = 96000.
    r.keys[0].frame.timing = {8000, 4000, 500, 500, 1500, 500, 500};
    std::string lircd = Render(r, ExportFormat::Lircd);
    EXPECT_NE(lircd.find("  repeat        8000  2000\n"), std::string::npos) << lircd;
    EXPECT_NE(lircd.find("  gap          96000\n"), std::string::npos) << lircd;

    // Only the leader changes, so the missing repeat line rests on that field alone.
    r.keys[0].frame.leader = analysis::Leader::NecX;
    lircd = Render(r, ExportFormat::Lircd);
    EXPECT_EQ(lircd.find("repeat"), std::string::npos) << lircd;
}

// LIRC 0.10's parser refuses a comment not in column 0, hex without 0x and unknown words.
TEST(RemoteExport, LircdKeepsToWhatLircParses) {
    const std::string lircd =
        Render(MakeRemote({{"KEY_A", {0x04, 0xFB, 0x08, 0xF7}}}), ExportFormat::Lircd);
    const std::vector<std::string> known = {
        "begin", "end",  "name",   "bits",   "flags",         "eps",      "aeps", "header",
        "one",   "zero", "ptrail", "repeat", "pre_data_bits", "pre_data", "gap",  "toggle_bit_mask",
        "KEY_A"};
    // Each non-blank line is checked: a line whose first word starts with '#' must start with '#'
    // itself; every other first word must be a known keyword or the key name, and no '#' may
    // follow on that line; any word made only of hex digits and x that holds a hex letter must
    // start with 0x. Decimal numbers such as 9050 hold no letter and pass, and
    // SPACE_ENC|CONST_LENGTH holds other letters, so it is not taken for hex.
    for (const std::string& line : SplitLines(lircd)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (first.front() == '#') {
            EXPECT_EQ(line.front(), '#') << line;
            continue;
        }
        EXPECT_NE(std::find(known.begin(), known.end(), first), known.end()) << line;
        EXPECT_EQ(line.find('#'), std::string::npos) << line;
        for (std::string word; words >> word;) {
            if (word.find_first_of("ABCDEFabcdef") != std::string::npos &&
                word.find_first_not_of("0123456789ABCDEFabcdefx") == std::string::npos) {
                EXPECT_TRUE(word.starts_with("0x")) << line;
            }
        }
    }
    EXPECT_NE(lircd.find("  flags SPACE_ENC|CONST_LENGTH\n"), std::string::npos);
}

// Names each format cannot hold are changed there, and said so.
TEST(RemoteExport, NamesAFormatCannotHold) {
    // Three names: one in Cyrillic with a space, one plain Linux key name, and one with quotes, a
    // backslash and a space.
    Remote r = MakeRemote({{"Громкость +", {0x04, 0xFB, 0x08, 0xF7}},
                           {"KEY_MUTE", {0x04, 0xFB, 0x09, 0xF6}},
                           {R"(say "hi"\)", {0x04, 0xFB, 0x0A, 0xF5}}});
    const std::string ir = Render(r, ExportFormat::Flipper);
    // The Flipper output puts one underscore for each of the nine Cyrillic letters, not one for
    // each of their 18 UTF-8 bytes, and keeps the space and the plus.
    EXPECT_NE(ir.find("name: _________ +\n"), std::string::npos) << ir;
    const std::string lircd = Render(r, ExportFormat::Lircd);
    // The lircd output keeps the Cyrillic letters and replaces only the space.
    EXPECT_NE(lircd.find("Громкость_+"), std::string::npos) << lircd;

    // KEY_MUTE is the one name of the three that raises no keymap warning, and the first warning
    // is for the first key.
    const auto keymapWarnings = ExportWarnings(r, ExportFormat::Keymap);
    ASSERT_EQ(keymapWarnings.size(), 2U);
    EXPECT_NE(keymapWarnings[0].find("'Громкость +' is not a Linux key name: ir-keytable will not"),
              std::string::npos);
    EXPECT_EQ(ExportWarnings(r, ExportFormat::Lircd).size(), 2U);  // both have a space
    EXPECT_EQ(ExportWarnings(r, ExportFormat::Flipper).size(), 1U);
}

TEST(RemoteExport, LinuxKeyNames) {
    // KEY_RESERVED and BTN_ names count as key names, while KEY_MAX and KEY_CNT, the bounds of the
    // kernel's key range, do not.
    for (const char* name : {"KEY_POWER", "KEY_VOLUMEUP", "KEY_NUMERIC_0", "BTN_LEFT", "KEY_OK",
                             "KEY_RESERVED", "BTN_0"}) {
        EXPECT_TRUE(IsLinuxKeyName(name)) << name;
    }
    for (const char* name :
         {"", "POWER", "key_power", "KEY_MAX", "KEY_CNT", "KEY_POWER ", "0x0408", "KEY_"}) {
        EXPECT_FALSE(IsLinuxKeyName(name)) << name;
    }
}

// A keymap holds a scancode once: a second key with it is left out and said so.
TEST(RemoteExport, KeymapLeavesOutASecondKeyOfOneScancode) {
    Remote r =
        MakeRemote({{"KEY_A", {0x04, 0xFB, 0x08, 0xF7}}, {"KEY_B", {0x04, 0xFB, 0x08, 0xF7}}});
    // Both keys share scancode 0x0408, and the key that comes first is the one kept.
    const std::string keymap = Render(r, ExportFormat::Keymap);
    EXPECT_NE(keymap.find("0x0408 = \"KEY_A\"\n"), std::string::npos);
    EXPECT_EQ(keymap.find("KEY_B"), std::string::npos);
    const auto warnings = ExportWarnings(r, ExportFormat::Keymap);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("'KEY_B' left out"), std::string::npos);
}

TEST(CodeBook, KeepsEachScancodeOnceInTheOrderFirstSeen) {
    CodeBook book;
    EXPECT_TRUE(book.empty());
    // The third Add repeats the first scancode, so it is dropped and the first frame, started at
    // 10, stays.
    book.Add(MakeFrame({0x04, 0xFB, 0x08, 0xF7}, 10));
    book.Add(MakeFrame({0x86, 0x6B, 0x1C, 0xE3}, 20));
    book.Add(MakeFrame({0x04, 0xFB, 0x08, 0xF7}, 30));
    // Five repeats past the cap: AddRepeat stops storing at kMaxRepeats, as the size check below
    // shows.
    for (std::size_t i = 0; i < CodeBook::kMaxRepeats + 5; ++i) {
        book.AddRepeat({});
    }
    ASSERT_EQ(book.remote().keys.size(), 2U);
    // Keys added through the book are named by their scancode text.
    EXPECT_EQ(book.remote().keys[0].name, "0x0408");
    EXPECT_EQ(book.remote().keys[0].frame.startMicros, 10U);
    EXPECT_EQ(book.remote().keys[1].name, "0x866b1c");
    EXPECT_EQ(book.remote().repeats.size(), CodeBook::kMaxRepeats);
    // Clear empties the repeats as well as the keys.
    book.Clear();
    EXPECT_TRUE(book.empty());
    EXPECT_TRUE(book.remote().repeats.empty());
}

// The .ir grammar as Flipper's documentation gives it: "Filetype: IR signals file",
// "Version: 1", then signals of "key: value" lines, each begun by a '#' comment line; a
// parsed signal has name, type, protocol, and address and command of 4 hex bytes each.
struct FlipperSignal {
    std::string name, protocol;
    // Bytes are stored as parsed from the hex pairs, in file order; a field with fewer than four
    // leaves the rest zero.
    std::array<unsigned, 4> address{}, command{};
};

// Returns every signal it could read, and error holds the last problem found; it is left untouched
// when there is none. A line without ': ' or a key repeated within one signal stops the parse at
// once; other problems are recorded and parsing goes on.
std::vector<FlipperSignal> ParseFlipper(const std::string& text, std::string& error) {
    std::vector<FlipperSignal> out;
    std::vector<std::string> lines = SplitLines(text);
    if (lines.size() < 2 || lines[0] != "Filetype: IR signals file" || lines[1] != "Version: 1") {
        error = "bad header";
        return out;
    }
    std::map<std::string, std::string> fields;
    // Turns the fields gathered since the last '#' line into a signal and then empties them. It
    // runs at each '#' line and at the end, and does nothing while no fields have been read, as
    // before the first signal.
    auto finish = [&] {
        if (fields.empty()) {
            return;
        }
        FlipperSignal s;
        s.name = fields["name"];
        s.protocol = fields["protocol"];
        for (const auto& [key, bytes] :
             {std::pair{"address", &s.address}, {"command", &s.command}}) {
            std::istringstream in(fields[key]);
            std::string byte;
            std::size_t n = 0;
            while (in >> byte) {
                // A byte that is not two characters, or a fifth byte, is recorded as an error; n++
                // % 4 keeps the write of a fifth byte inside the array.
                if (byte.size() != 2 || n == 4) {
                    error = std::string("bad ") + key + ": " + fields[key];
                }
                (*bytes)[n++ % 4] = static_cast<unsigned>(std::stoul(byte, nullptr, 16));
            }
            if (n != 4) {
                error = std::string(key) + " is not 4 bytes";
            }
        }
        // A parsed signal has exactly five fields: name, type, protocol, address and command.
        if (fields["type"] != "parsed" || fields.size() != 5) {
            error = "signal " + s.name + " is not a parsed signal of 5 fields";
        }
        out.push_back(s);
        fields.clear();
    };
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A comment line closes the signal before it; the two header lines were already passed by
        // starting at index 2.
        if (line.starts_with("#")) {
            finish();
            continue;
        }
        const auto colon = line.find(": ");
        // The key is everything before the first ': ' and the value everything after it.
        if (colon == std::string::npos || fields.count(line.substr(0, colon)) != 0) {
            error = "bad line: " + line;
            return out;
        }
        fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    finish();
    return out;
}

TEST(RemoteExport, FlipperFileParsesBackToTheBytesSent) {
    Remote r;
    for (const CodeRow& row : kCodes) {
        r.keys.push_back({"KEY_" + row.scancode, MakeFrame(row.bytes)});
    }
    std::string error;
    const std::vector<FlipperSignal> signals =
        ParseFlipper(Render(r, ExportFormat::Flipper), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(signals.size(), kCodes.size());
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        const FrameBytesArray& b = kCodes[i].bytes;
        const FlipperSignal& s = signals[i];
        EXPECT_EQ(s.name, r.keys[i].name);
        // What a Flipper sends for it: NEC adds the complements, NECext sends the bytes.
        FrameBytesArray sent{};
        // For NEC only the first byte of each field may be set, and the Flipper adds the
        // complements, so 04 and 08 go out as 04 FB 08 F7.
        if (s.protocol == "NEC") {
            EXPECT_EQ(s.address[1] | s.address[2] | s.address[3] | s.command[1] | s.command[2] |
                          s.command[3],
                      0U);
            sent = {
                static_cast<std::uint8_t>(s.address[0]), static_cast<std::uint8_t>(~s.address[0]),
                static_cast<std::uint8_t>(s.command[0]), static_cast<std::uint8_t>(~s.command[0])};
        } else {
            ASSERT_EQ(s.protocol, "NECext");
            // For NECext the two bytes of each field go out as they are, for example EE 87 5D A0
            // for the Apple-style row.
            sent = {
                static_cast<std::uint8_t>(s.address[0]), static_cast<std::uint8_t>(s.address[1]),
                static_cast<std::uint8_t>(s.command[0]), static_cast<std::uint8_t>(s.command[1])};
        }
        EXPECT_EQ(sent, b) << s.name;
    }
}

#ifndef _WIN32
// Python's own TOML reader gives rc-core's scancodes back, names with quotes and backslashes
// included.
TEST(RemoteExportPeers, KeymapReadByTomllib) {
    // The test is skipped rather than failed when python3 or its tomllib module is missing.
    if (!peers::HavePythonTomllib()) {
        GTEST_SKIP() << "python3 with tomllib is not installed";
    }
    Remote r;
    // The remote's name holds quotes, so the TOML writer must escape them for the name to come
    // back as written.
    r.name = "my \"tv\"";
    for (const CodeRow& row : kCodes) {
        // Each key name joins variant and scancode, so every name is distinct and says which group
        // it must land in.
        r.keys.push_back({"KEY_" + row.variant + row.scancode, MakeFrame(row.bytes)});
    }
    // 40 BF complements just as 04 FB does, so this key is nec with scancode 0x0440 and lands in
    // the nec group.
    r.keys.push_back({R"(odd \ "name")", MakeFrame({0x04, 0xFB, 0x40, 0xBF})});
    TempDir dir;
    WriteFile(dir / "remote.toml", Render(r, ExportFormat::Keymap));
    // The script prints one line per scancode as remote name|protocol|variant|code as an
    // integer|key name; int(code, 0) accepts the 0x prefix.
    const peers::Run run = peers::Command(
        peers::Python() +
        " -c 'import sys, tomllib\n"
        "m = tomllib.load(open(sys.argv[1], \"rb\"))\n"
        "for p in m[\"protocols\"]:\n"
        "    for code, name in p[\"scancodes\"].items():\n"
        "        print(p[\"name\"], p[\"protocol\"], p[\"variant\"], int(code, 0), name, "
        "sep=\"|\")\n' " +
        (dir / "remote.toml").string());
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected;
    // Grouped by variant, in the order the variants first appear.
    for (const std::string variant : {"nec", "necx", "nec32"}) {
        for (const Key& key : r.keys) {
            // The variant is told by the length of the scancode text: 0x followed by 4, 6 or 8 hex
            // digits.
            if (ScancodeText(key.frame.scancode).size() == (variant == "nec"    ? 6U
                                                            : variant == "necx" ? 8U
                                                                                : 10U)) {
                // Every group is expected under protocol nec, with the code as its decimal value.
                expected.push_back("my \"tv\"|nec|" + variant + "|" +
                                   std::to_string(key.frame.scancode.value) + "|" + key.name);
            }
        }
    }
    EXPECT_EQ(SplitLines(run.output), expected);
}

// ir-keytable knows exactly the names we do not warn about.
TEST(RemoteExportPeers, KeymapCheckedByIrKeytable) {
    if (!peers::HaveProgram("ir-keytable")) {
        GTEST_SKIP() << "ir-keytable is not installed";
    }
    Remote r = MakeRemote({{"KEY_POWER", {0x04, 0xFB, 0x08, 0xF7}},
                           {"POWER_BUTTON", {0x04, 0xFB, 0x09, 0xF6}},
                           {"KEY_VOLUMEUP", {0x86, 0x6B, 0x1C, 0xE3}},
                           {"Mute", {0xEE, 0x87, 0x5D, 0xA0}}});
    TempDir dir;
    WriteFile(dir / "remote.toml", Render(r, ExportFormat::Keymap));
    const peers::Run run =
        peers::Command("ir-keytable --test-keymap " + (dir / "remote.toml").string());
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> unknown;
    for (const std::string& line : SplitLines(run.output)) {
        const auto open = line.find("keycode `");
        if (open != std::string::npos) {
            // 9 is the length of "keycode `", and the name ends at the next apostrophe.
            unknown.push_back(line.substr(open + 9, line.find('\'', open) - open - 9));
        }
    }
    // The names ir-keytable rejects must be exactly the names ExportWarnings warns about, in the
    // same order.
    EXPECT_EQ(unknown, (std::vector<std::string>{"POWER_BUTTON", "Mute"})) << run.output;
    const auto warnings = ExportWarnings(r, ExportFormat::Keymap);
    ASSERT_EQ(warnings.size(), 2U);
    EXPECT_TRUE(warnings[0].starts_with("'POWER_BUTTON'"));
    EXPECT_TRUE(warnings[1].starts_with("'Mute'"));
}
#endif

}  // namespace
}  // namespace nec::remote

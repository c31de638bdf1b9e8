#pragma once

// Writes the smallest SoundFont 2 file that holds one preset: one instrument
// zone over the whole keyboard playing one looped sample (a sine at 441 Hz,
// 100 samples a period, recorded as A4). Its sample header can be spoiled in
// the ways a synthesizer refuses a sample, for tests of what is then heard.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace lido::test {

struct TinySoundFont {
    int bank = 0;
    int program = 0;
    std::string presetName = "Tiny Tone";
    // The sample as the synthesizer then refuses it: a ROM sample (there is
    // no ROM to play it from), or one whose end lies beyond the sample data.
    bool romSample = false;
    bool endBeyondData = false;

    bool write(const std::string& path) const {
        constexpr uint32_t kRate = 44100;
        constexpr uint32_t kPeriod = 100;
        constexpr uint32_t kFrames = 4000;
        std::vector<int16_t> samples(kFrames + 46, 0);  // 46 zero samples end every sample
        for (uint32_t i = 0; i < kFrames; ++i)
            samples[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * i / kPeriod));

        Bytes info, sdta, pdta;
        info.tag("INFO");
        chunk(info, "ifil", Bytes().u16(2).u16(1));
        chunk(info, "isng", Bytes().text("EMU8000", 8));
        chunk(info, "INAM", Bytes().text("Tiny", 6));
        sdta.tag("sdta");
        Bytes smpl;
        for (int16_t s : samples) smpl.u16(static_cast<uint16_t>(s));
        chunk(sdta, "smpl", smpl);

        pdta.tag("pdta");
        chunk(pdta, "phdr", Bytes()
                                .text(presetName, 20).u16(uint16_t(program)).u16(uint16_t(bank)).u16(0).u32(0).u32(0).u32(0)
                                .text("EOP", 20).u16(0).u16(0).u16(1).u32(0).u32(0).u32(0));
        chunk(pdta, "pbag", Bytes().u16(0).u16(0).u16(1).u16(0));
        chunk(pdta, "pmod", Bytes().zeros(10));
        chunk(pdta, "pgen", Bytes().u16(41).u16(0).u16(0).u16(0));  // instrument 0
        chunk(pdta, "inst", Bytes().text("Tiny", 20).u16(0).text("EOI", 20).u16(1));
        chunk(pdta, "ibag", Bytes().u16(0).u16(0).u16(2).u16(0));
        chunk(pdta, "imod", Bytes().zeros(10));
        // Loop continuously (sampleModes 1), then the sample (sampleID 0), last.
        chunk(pdta, "igen", Bytes().u16(54).u16(1).u16(53).u16(0).u16(0).u16(0));
        const uint32_t end = endBeyondData ? kFrames + 100000 : kFrames;
        chunk(pdta, "shdr", Bytes()
                                .text("Sine", 20).u32(0).u32(end).u32(kPeriod).u32(kFrames - kPeriod).u32(kRate)
                                .u8(69).u8(0).u16(0).u16(romSample ? 0x8001 : 1)
                                .text("EOS", 20).u32(0).u32(0).u32(0).u32(0).u32(0).u8(0).u8(0).u16(0).u16(0));

        Bytes body;
        body.tag("sfbk");
        list(body, info);
        list(body, sdta);
        list(body, pdta);
        Bytes file;
        file.tag("RIFF").u32(static_cast<uint32_t>(body.data.size())).append(body);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data.data()), static_cast<std::streamsize>(file.data.size()));
        return out.good();
    }

private:
    struct Bytes {
        std::vector<uint8_t> data;
        Bytes& u8(uint8_t v) {
            data.push_back(v);
            return *this;
        }
        Bytes& u16(uint16_t v) { return u8(uint8_t(v & 0xff)).u8(uint8_t(v >> 8)); }
        Bytes& u32(uint32_t v) { return u16(uint16_t(v & 0xffff)).u16(uint16_t(v >> 16)); }
        Bytes& zeros(size_t n) {
            data.insert(data.end(), n, 0);
            return *this;
        }
        Bytes& tag(const char* four) { return text(four, 4); }
        // Text in a field of `width` bytes, zero-filled.
        Bytes& text(const std::string& s, size_t width) {
            for (size_t i = 0; i < width; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
            return *this;
        }
        Bytes& append(const Bytes& b) {
            data.insert(data.end(), b.data.begin(), b.data.end());
            return *this;
        }
    };
    static void chunk(Bytes& into, const char* id, const Bytes& content) {
        into.tag(id).u32(static_cast<uint32_t>(content.data.size())).append(content);
        if (content.data.size() % 2) into.u8(0);
    }
    static void list(Bytes& into, const Bytes& content) { chunk(into, "LIST", content); }
};

}  // namespace lido::test

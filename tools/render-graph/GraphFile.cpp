/*
 * Turns a JSON description of an audio graph into a built offline context. buildGraph runs a
 * Builder over the document. The Builder reads sampleRate, frames and channels, creates the
 * context, then makes buffers and curves, then nodes, connections, parameter events and probes, in
 * that order, so each section can only name things made by earlier ones. Every problem throws
 * GraphError, which buildGraph catches and turns into the single error string. One SampleBudget is
 * shared by the output, the buffers and the delay lines. loadGraphFile caps the file size and
 * parses the JSON before building, and readProbes reads analyser and compressor values from the
 * built nodes.
 */
#include "GraphFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>

namespace lido {
namespace {

using nlohmann::json;

// Thrown inside the builder only, turned into the one-line error.
struct GraphError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Marked noreturn so every check can call it as its last step. All builder errors go through here.
[[noreturn]] void fail(const std::string& why) { throw GraphError(why); }

// A missing key reaches this function as a null json, because callers use value(key, json()).
// Missing keys therefore fail with the same message as strings, booleans or null.
double number(const json& v, const std::string& what) {
    if (!v.is_number()) fail(what + " must be a number");
    return v.get<double>();
}

// Counts floats against the file's budget before they are allocated.
struct SampleBudget {
    // Floats still allowed for the rest of the file, counted down by take.
    size_t left;
    void take(double samples, const std::string& what) {
        // Written as !(samples <= left) so a NaN request also fails, since every comparison with
        // NaN is false. For example, with 1000 left, taking 600 leaves 400, and a further 600
        // fails.
        if (!(samples <= double(left))) fail(what + " needs more samples than the limit of " + std::to_string(left) + " left");
        left -= static_cast<size_t>(samples);
    }
};

// Builds one named buffer. It checks channels (1 to 32) and frames (a positive integer no larger
// than limits.bufferFrames), charges frames * channels to the budget, and only then allocates. It
// fills the buffer from exactly one of data, noise or sine.
std::shared_ptr<wa::AudioBuffer> makeBuffer(const std::string& name, const json& b, float sampleRate,
                                            const GraphLimits& limits, SampleBudget& budget) {
    if (!b.is_object()) fail("buffer '" + name + "' must be an object");
    const double channelCount = number(b.value("channels", json()), "buffer '" + name + "' channels");
    // The floor comparison rejects fractions such as 2.5, and NaN fails the range test.
    if (!(channelCount >= 1 && channelCount <= 32) || channelCount != std::floor(channelCount))
        fail("buffer '" + name + "' channels must be an integer from 1 to 32");
    const int channels = static_cast<int>(channelCount);
    const double frames = number(b.value("frames", json()), "buffer '" + name + "' frames");
    if (frames < 1 || frames != std::floor(frames)) fail("buffer '" + name + "' frames must be a positive integer");
    if (frames > double(limits.bufferFrames))
        fail("buffer '" + name + "' frames is over the limit of " + std::to_string(limits.bufferFrames));
    // Charged before create, so a request over budget never allocates. For example, 2 channels of
    // 48000 frames take 96000.
    budget.take(frames * channels, "buffer '" + name + "'");
    auto buf = wa::AudioBuffer::create(channels, static_cast<size_t>(frames), sampleRate);
    if (!buf) fail("buffer '" + name + "' has an unsupported size");
    const json& fill = b.value("fill", json());
    // The fill must hold exactly one key, so an object with both data and noise is refused rather
    // than letting one of them win.
    if (!fill.is_object() || fill.size() != 1) fail("buffer '" + name + "' needs one fill");
    const size_t n = buf->length();
    if (fill.contains("data")) {
        const json& data = fill["data"];
        if (!data.is_array() || static_cast<int>(data.size()) != channels)
            fail("buffer '" + name + "' data needs one list per channel");
        for (int c = 0; c < channels; ++c) {
            const json& ch = data[static_cast<size_t>(c)];
            // A channel list may be shorter than the buffer. Samples past the end of the list are
            // not written here.
            if (!ch.is_array() || ch.size() > n) fail("buffer '" + name + "' data has the wrong length");
            float* dst = buf->getChannelData(c);
            for (size_t i = 0; i < ch.size(); ++i) dst[i] = static_cast<float>(number(ch[i], "buffer sample"));
        }
    } else if (fill.contains("noise")) {
        const json& nz = fill["noise"];
        const double seed = number(nz.value("seed", json()), "noise seed");
        // Zero and values above the 32-bit unsigned range are refused. A fractional seed is
        // truncated by the cast.
        if (seed < 1 || seed > 4294967295.0) fail("buffer '" + name + "' noise seed out of range");
        const bool shaped = nz.contains("decayPower");
        const double power = shaped ? number(nz["decayPower"], "noise decayPower") : 0;
        XorShift32 rng(static_cast<uint32_t>(seed));
        for (int c = 0; c < channels; ++c) {
            float* dst = buf->getChannelData(c);
            for (size_t i = 0; i < n; ++i) {
                // Doubles the generator's value and subtracts 1, so a value in [0, 1] maps into
                // [-1, 1]. Channels continue the same generator, so they differ from one another.
                double v = 2 * rng.next() - 1;
                // The envelope is (1 - i/n)^power. With n = 100 and power 2, sample 50 is scaled
                // by 0.25, and sample 0 is left unscaled.
                if (shaped) v *= std::pow(1.0 - double(i) / double(n), power);
                dst[i] = static_cast<float>(v);
            }
        }
    } else if (fill.contains("sine")) {
        const json& s = fill["sine"];
        const double f = number(s.value("frequency", json()), "sine frequency");
        const double a = number(s.value("amplitude", json()), "sine amplitude");
        for (int c = 0; c < channels; ++c) {
            float* dst = buf->getChannelData(c);
            // Every channel gets the same sine, starting at phase 0. For example, 480 Hz at a
            // 48000 Hz rate repeats every 100 samples.
            for (size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(a * std::sin(2 * M_PI * f * double(i) / sampleRate));
        }
    } else {
        fail("buffer '" + name + "' has an unknown fill");
    }
    return buf;
}

// Linear search by parameter name; returns nullptr when nothing matches.
wa::AudioParam* findParam(wa::AudioNode& node, const std::string& name) {
    for (wa::AudioParam* p : node.params())
        if (name == p->name()) return p;
    return nullptr;
}

void setParam(wa::AudioNode& node, const std::string& id, const std::string& name, const json& v) {
    wa::AudioParam* p = findParam(node, name);
    if (!p) fail("node '" + id + "' has no parameter '" + name + "'");
    // A false return from setValue (the parameter refused the value) becomes an error naming the
    // node and the parameter.
    if (!p->setValue(static_cast<float>(number(v, "node '" + id + "' " + name))))
        fail("node '" + id + "' " + name + " is not a valid value");
}

// Returns either the literal values list, which may be empty, or a generated distortion curve of
// size points.
std::vector<float> makeCurve(const std::string& name, const json& c) {
    if (!c.is_object() || c.size() != 1) fail("curve '" + name + "' needs values or a distortion");
    std::vector<float> out;
    if (c.contains("values")) {
        if (!c["values"].is_array()) fail("curve '" + name + "' values must be a list");
        for (const json& v : c["values"]) out.push_back(static_cast<float>(number(v, "curve value")));
    } else if (c.contains("distortion")) {
        const json& d = c["distortion"];
        const double amount = number(d.value("amount", json()), "distortion amount");
        const double size = number(d.value("size", json()), "distortion size");
        // A size of at least 2 keeps n - 1 nonzero in the division below. The cap is 2^20 points.
        if (size < 2 || size > 1 << 20 || size != std::floor(size)) fail("curve '" + name + "' size out of range");
        const auto n = static_cast<size_t>(size);
        for (size_t i = 0; i < n; ++i) {
            // x is spread evenly over [-1, 1]. For example, size 3 gives -1, 0 and 1.
            const double x = double(i) / double(n - 1) * 2 - 1;
            // An amount of zero or less gives the identity line.
            if (amount <= 0) {
                out.push_back(static_cast<float>(x));
                continue;
            }
            // Blends a soft curve with a hard clip. For example, with amount 1 and x = 0.5: r =
            // 151, soft = 76 / 76.5 ≈ 0.993, hard = clamp(2.5) = 1, so the point is 0.993 * 0.6 +
            // 0.4 ≈ 0.996.
            const double r = 150 * amount + 1;
            const double soft = (1 + r) * x / (1 + r * std::fabs(x));
            const double hard = std::clamp(x * (1 + 4 * amount), -1.0, 1.0);
            out.push_back(static_cast<float>(soft * (1 - 0.4 * amount) + 0.4 * amount * hard));
        }
    } else {
        fail("curve '" + name + "' has an unknown form");
    }
    return out;
}

// State for one build pass. It holds references to the graph and the limits, the named buffers and
// curves that nodes look up, and the sample rate, which build sets before any buffer or node is
// made.
struct Builder {
    Builder(Graph& graph, const GraphLimits& fileLimits, bool checkOnly)
        : g(graph), limits(fileLimits), checking(checkOnly), budget{fileLimits.samples} {}

    Graph& g;
    const GraphLimits& limits;
    // Checking only: everything is built but the rendered output, which is one frame.
    bool checking;
    // Starts with limits.samples and is drawn down by the output, the buffers and the delay lines.
    SampleBudget budget;
    std::map<std::string, std::shared_ptr<wa::AudioBuffer>> buffers;
    float sampleRate = 48000;
    std::map<std::string, std::vector<float>> curves;

    // start and stop are both optional. The dynamic_cast routes buffer sources to
    // AudioBufferSourceNode::start rather than the base start. Any refusal is reported with the
    // library's message.
    void schedule(wa::AudioScheduledSourceNode& src, const std::string& id, const json& n) {
        if (n.contains("start")) {
            const double t = number(n["start"], "node '" + id + "' start");
            wa::Result r = dynamic_cast<wa::AudioBufferSourceNode*>(&src)
                               ? static_cast<wa::AudioBufferSourceNode&>(src).start(t)
                               : src.start(t);
            if (!r) fail("node '" + id + "' start refused: " + r.message);
        }
        if (n.contains("stop")) {
            wa::Result r = src.stop(number(n["stop"], "node '" + id + "' stop"));
            if (!r) fail("node '" + id + "' stop refused: " + r.message);
        }
    }

    // Each type branch creates its node and records two lists: keys, the settings the node
    // accepts, and params, its audio parameters. After creation, every other key must be in params
    // and is set through setParam. Channel settings and scheduling are applied last. For example,
    // a gain node with "frequency" fails as an unknown key.
    std::shared_ptr<wa::AudioNode> makeNode(const json& n) {
        if (!n.is_object()) fail("every node must be an object");
        if (!n.contains("id") || !n["id"].is_string()) fail("a node has no string id");
        const std::string id = n["id"];
        if (!n.contains("type") || !n["type"].is_string()) fail("node '" + id + "' has no type");
        const std::string type = n["type"];
        wa::BaseAudioContext& ctx = *g.context;
        // Keys accepted on every node type. The channel keys are applied by applyChannels.
        std::set<std::string> keys{"id", "type", "channelCount", "channelCountMode", "channelInterpretation"};
        std::vector<std::string> params;
        std::shared_ptr<wa::AudioNode> node;
        if (type == "gain") {
            node = ctx.createGain();
            params = {"gain"};
        } else if (type == "oscillator") {
            auto o = ctx.createOscillator();
            const std::string w = n.value("waveform", std::string("sine"));
            static const std::map<std::string, wa::OscillatorType> types{
                {"sine", wa::OscillatorType::Sine}, {"square", wa::OscillatorType::Square},
                {"sawtooth", wa::OscillatorType::Sawtooth}, {"triangle", wa::OscillatorType::Triangle}};
            auto it = types.find(w);
            if (it == types.end()) fail("node '" + id + "' has an unknown waveform '" + w + "'");
            o->setType(it->second);
            node = o;
            params = {"frequency", "detune"};
            keys.insert({"waveform", "start", "stop"});
        } else if (type == "biquad") {
            auto b = ctx.createBiquadFilter();
            const std::string t = n.value("filterType", std::string("lowpass"));
            static const std::map<std::string, wa::BiquadType> types{
                {"lowpass", wa::BiquadType::Lowpass}, {"highpass", wa::BiquadType::Highpass},
                {"bandpass", wa::BiquadType::Bandpass}, {"lowshelf", wa::BiquadType::Lowshelf},
                {"highshelf", wa::BiquadType::Highshelf}, {"peaking", wa::BiquadType::Peaking},
                {"notch", wa::BiquadType::Notch}, {"allpass", wa::BiquadType::Allpass}};
            auto it = types.find(t);
            if (it == types.end()) fail("node '" + id + "' has an unknown filterType '" + t + "'");
            b->setType(it->second);
            node = b;
            params = {"frequency", "Q", "gain", "detune"};
            keys.insert("filterType");
        } else if (type == "delay") {
            const double maxDelay = n.contains("maxDelayTime") ? number(n["maxDelayTime"], "maxDelayTime") : 1.0;
            // Only a maxDelay in (0, 180) is charged here, as 2 * (maxDelay * rate + 2). For
            // example, 1 s at 48000 Hz takes 96004. A null from createDelay is reported as out of
            // range.
            if (maxDelay > 0 && maxDelay < 180) budget.take(2 * (maxDelay * sampleRate + 2), "node '" + id + "' delay line");
            node = ctx.createDelay(maxDelay);
            if (!node) fail("node '" + id + "' maxDelayTime out of range");
            params = {"delayTime"};
            keys.insert("maxDelayTime");
        } else if (type == "bufferSource") {
            auto s = ctx.createBufferSource();
            if (n.contains("buffer")) {
                if (!n["buffer"].is_string()) fail("node '" + id + "' buffer must be a name");
                // Looked up by name, so the buffer must be declared in "buffers". Several nodes
                // may share one buffer.
                auto it = buffers.find(n["buffer"]);
                if (it == buffers.end()) fail("node '" + id + "' names an unknown buffer");
                s->setBuffer(it->second);
            }
            if (n.contains("loop")) {
                if (!n["loop"].is_boolean()) fail("node '" + id + "' loop must be true or false");
                s->setLoop(n["loop"].get<bool>());
            }
            node = s;
            params = {"playbackRate", "detune"};
            keys.insert({"buffer", "loop", "start", "stop"});
        } else if (type == "constantSource") {
            node = ctx.createConstantSource();
            params = {"offset"};
            keys.insert({"start", "stop"});
        } else if (type == "compressor") {
            node = ctx.createDynamicsCompressor();
            params = {"threshold", "knee", "ratio", "attack", "release"};
        } else if (type == "analyser") {
            auto a = ctx.createAnalyser();
            configureAnalyser(*a, id, n);
            node = a;
            keys.insert({"fftSize", "smoothingTimeConstant", "minDecibels", "maxDecibels"});
        } else if (type == "convolver") {
            auto cv = ctx.createConvolver();
            if (n.contains("normalize")) {
                if (!n["normalize"].is_boolean()) fail("node '" + id + "' normalize must be true or false");
                cv->setNormalize(n["normalize"].get<bool>());
            }
            if (n.contains("buffer")) {
                if (!n["buffer"].is_string()) fail("node '" + id + "' buffer must be a name");
                auto it = buffers.find(n["buffer"]);
                if (it == buffers.end()) fail("node '" + id + "' names an unknown buffer");
                // The convolver can refuse the buffer, and its message is passed on.
                if (wa::Result r = cv->setBuffer(it->second); !r) fail("node '" + id + "' buffer refused: " + r.message);
            }
            node = cv;
            keys.insert({"buffer", "normalize"});
        } else if (type == "waveshaper") {
            auto ws = ctx.createWaveShaper();
            if (n.contains("curve")) {
                if (!n["curve"].is_string()) fail("node '" + id + "' curve must be a name");
                auto it = curves.find(n["curve"]);
                if (it == curves.end()) fail("node '" + id + "' names an unknown curve");
                if (wa::Result r = ws->setCurve(it->second); !r) fail("node '" + id + "' curve refused: " + r.message);
            }
            // Oversampling defaults to none when the key is absent.
            const std::string o = n.value("oversample", std::string("none"));
            if (o == "none") ws->setOversample(wa::OverSampleType::None);
            else if (o == "2x") ws->setOversample(wa::OverSampleType::X2);
            else if (o == "4x") ws->setOversample(wa::OverSampleType::X4);
            else fail("node '" + id + "' has an unknown oversample '" + o + "'");
            node = ws;
            keys.insert({"curve", "oversample"});
        } else {
            fail("node '" + id + "' has an unsupported type '" + type + "'");
        }
        // Keys recorded as settings are skipped. start and stop are in keys only for source types,
        // so on any other node they fail as unknown keys.
        for (const auto& [k, v] : n.items()) {
            if (keys.count(k)) continue;
            if (std::find(params.begin(), params.end(), k) == params.end())
                fail("node '" + id + "' has an unknown key '" + k + "'");
            setParam(*node, id, k, v);
        }
        applyChannels(*node, id, n);
        // Only scheduled sources get start and stop applied.
        if (auto* src = dynamic_cast<wa::AudioScheduledSourceNode*>(node.get())) schedule(*src, id, n);
        return node;
    }

    void configureAnalyser(wa::AnalyserNode& a, const std::string& id, const json& n) {
        if (n.contains("fftSize")) {
            const double size = number(n["fftSize"], "node '" + id + "' fftSize");
            // Range and integer checks run before the size_t cast, so negative, fractional or huge
            // values cannot wrap. setFftSize decides which sizes are accepted.
            if (!(size >= 1 && size <= 1e9 && size == std::floor(size)) || !a.setFftSize(static_cast<size_t>(size)))
                fail("node '" + id + "' fftSize must be a power of two from 32 to 32768");
        }
        if (n.contains("smoothingTimeConstant") &&
            !a.setSmoothingTimeConstant(number(n["smoothingTimeConstant"], "node '" + id + "' smoothingTimeConstant")))
            fail("node '" + id + "' smoothingTimeConstant must be in [0, 1]");
        // Both ends together, so a new range need not overlap the default one.
        if (n.contains("minDecibels") || n.contains("maxDecibels")) {
            // An end that is not given keeps the analyser's current value.
            const double lo = n.contains("minDecibels") ? number(n["minDecibels"], "node '" + id + "' minDecibels")
                                                        : a.minDecibels();
            const double hi = n.contains("maxDecibels") ? number(n["maxDecibels"], "node '" + id + "' maxDecibels")
                                                        : a.maxDecibels();
            if (!a.setDecibelRange(lo, hi)) fail("node '" + id + "' minDecibels must be below maxDecibels");
        }
    }

    void applyChannels(wa::AudioNode& node, const std::string& id, const json& n) {
        if (n.contains("channelCount")) {
            // The int cast truncates, so 2.7 becomes 2 before setChannelCount checks it.
            if (!node.setChannelCount(static_cast<int>(number(n["channelCount"], "channelCount"))))
                fail("node '" + id + "' channelCount out of range");
        }
        if (n.contains("channelCountMode")) {
            // A non-string value becomes an empty string, which matches no mode and fails.
            const std::string m = n["channelCountMode"].is_string() ? n["channelCountMode"].get<std::string>() : "";
            if (m == "max") node.setChannelCountMode(wa::ChannelCountMode::Max);
            else if (m == "clamped-max") node.setChannelCountMode(wa::ChannelCountMode::ClampedMax);
            else if (m == "explicit") node.setChannelCountMode(wa::ChannelCountMode::Explicit);
            else fail("node '" + id + "' has an unknown channelCountMode");
        }
        if (n.contains("channelInterpretation")) {
            const std::string m = n["channelInterpretation"].is_string() ? n["channelInterpretation"].get<std::string>() : "";
            if (m == "speakers") node.setChannelInterpretation(wa::ChannelInterpretation::Speakers);
            else if (m == "discrete") node.setChannelInterpretation(wa::ChannelInterpretation::Discrete);
            else fail("node '" + id + "' has an unknown channelInterpretation");
        }
    }

    // Only nodes already added by build can be found. Connections, events and probes run after
    // every node exists.
    wa::AudioNode& nodeNamed(const std::string& id, const std::string& where) {
        auto it = g.nodes.find(id);
        if (it == g.nodes.end()) fail(where + " names an unknown node '" + id + "'");
        return *it->second;
    }

    wa::AudioParam& paramNamed(const std::string& ref, const std::string& where) {
        // Splits at the first dot, so "osc.frequency" is node "osc" and parameter "frequency".
        const auto dot = ref.find('.');
        if (dot == std::string::npos) fail(where + ": '" + ref + "' is not ID.PARAM");
        wa::AudioNode& node = nodeNamed(ref.substr(0, dot), where);
        wa::AudioParam* p = findParam(node, ref.substr(dot + 1));
        if (!p) fail(where + ": node '" + ref.substr(0, dot) + "' has no parameter '" + ref.substr(dot + 1) + "'");
        return *p;
    }

    // Takes the form [from, to, output?, input?]. "destination" means the context's output. A
    // target containing a dot is a parameter and takes no input index.
    void connect(const json& c, size_t index) {
        const std::string where = "connection " + std::to_string(index);
        if (!c.is_array() || c.size() < 2 || c.size() > 4 || !c[0].is_string() || !c[1].is_string())
            fail(where + " must be [from, to, output?, input?]");
        wa::AudioNode& from = nodeNamed(c[0], where);
        // Both indices default to 0 and are truncated by the int cast.
        const int output = c.size() > 2 ? static_cast<int>(number(c[2], where + " output")) : 0;
        const int input = c.size() > 3 ? static_cast<int>(number(c[3], where + " input")) : 0;
        const std::string to = c[1];
        wa::Result r;
        if (to == "destination") r = from.connect(g.context->destination(), output, input);
        else if (to.find('.') != std::string::npos) r = from.connect(paramNamed(to, where), output);
        else r = from.connect(nodeNamed(to, where), output, input);
        if (!r) fail(where + " refused: " + r.message);
    }

    void event(const json& e, size_t index) {
        const std::string where = "event " + std::to_string(index);
        if (!e.is_array() || e.size() < 3 || !e[0].is_string() || !e[1].is_string())
            fail(where + " must be [ID.PARAM, METHOD, ARGS...]");
        wa::AudioParam& p = paramNamed(e[0], where);
        const std::string m = e[1];
        // arg(i) reads numeric argument i. The comma operator lets fail stand where a double is
        // expected. want(n) requires exactly n arguments after the two leading strings.
        auto arg = [&](size_t i) { return i < e.size() ? number(e[i], where + " argument") : (fail(where + " has too few arguments"), 0.0); };
        auto want = [&](size_t n) { if (e.size() != n + 2) fail(where + ": " + m + " takes " + std::to_string(n) + " arguments"); };
        wa::Result r;
        // For example, ["g.gain", "setValueAtTime", 0.5, 1] sets gain to 0.5 at time 1.
        if (m == "setValueAtTime") { want(2); r = p.setValueAtTime(static_cast<float>(arg(2)), arg(3)); }
        else if (m == "linearRampToValueAtTime") { want(2); r = p.linearRampToValueAtTime(static_cast<float>(arg(2)), arg(3)); }
        else if (m == "exponentialRampToValueAtTime") { want(2); r = p.exponentialRampToValueAtTime(static_cast<float>(arg(2)), arg(3)); }
        else if (m == "setTargetAtTime") { want(3); r = p.setTargetAtTime(static_cast<float>(arg(2)), arg(3), arg(4)); }
        else if (m == "setValueCurveAtTime") {
            want(3);
            // The curve list is e[2], and arg(3) and arg(4) are the start time and the duration.
            if (!e[2].is_array()) fail(where + ": the curve must be a list");
            std::vector<float> values;
            for (const json& v : e[2]) values.push_back(static_cast<float>(number(v, where + " curve value")));
            r = p.setValueCurveAtTime(values, arg(3), arg(4));
        }
        else if (m == "cancelScheduledValues") { want(1); r = p.cancelScheduledValues(arg(2)); }
        else if (m == "cancelAndHoldAtTime") { want(1); r = p.cancelAndHoldAtTime(arg(2)); }
        else fail(where + " has an unknown method '" + m + "'");
        if (!r) fail(where + " (" + m + ") refused: " + r.message);
    }

    void build(const json& doc) {
        if (!doc.is_object()) fail("the graph must be a JSON object");
        // Unknown top-level keys are rejected before anything is allocated.
        for (const auto& [k, v] : doc.items()) {
            static const std::set<std::string> known{"sampleRate", "frames", "channels", "buffers", "curves",
                                                     "nodes", "connections", "events", "probes"};
            if (!known.count(k)) fail("unknown top-level key '" + k + "'");
        }
        sampleRate = static_cast<float>(number(doc.value("sampleRate", json()), "sampleRate"));
        const double frames = number(doc.value("frames", json()), "frames");
        const double channels = number(doc.value("channels", json()), "channels");
        if (frames < 1 || frames != std::floor(frames)) fail("frames must be a positive integer");
        if (frames > double(limits.frames)) fail("frames is over the limit of " + std::to_string(limits.frames));
        if (channels != 1 && channels != 2) fail("channels must be 1 or 2");
        // The output is charged first, so buffers and delay lines share what remains.
        budget.take(frames * channels, "the rendered output");
        // The checking pass renders one frame, but g.frames still records the requested count.
        g.context = wa::OfflineAudioContext::create(static_cast<int>(channels), checking ? 1 : static_cast<size_t>(frames),
                                                    sampleRate);
        if (!g.context) fail("sampleRate out of range");
        g.frames = static_cast<size_t>(frames);
        // Held until build returns, covering every node, connection and event made below.
        wa::BaseAudioContext::Batch batch(*g.context);
        if (doc.contains("buffers")) {
            if (!doc["buffers"].is_object()) fail("buffers must be an object");
            for (const auto& [name, b] : doc["buffers"].items())
                buffers[name] = makeBuffer(name, b, sampleRate, limits, budget);
        }
        if (doc.contains("curves")) {
            if (!doc["curves"].is_object()) fail("curves must be an object");
            for (const auto& [name, c] : doc["curves"].items()) curves[name] = makeCurve(name, c);
        }
        if (!doc.contains("nodes") || !doc["nodes"].is_array()) fail("nodes must be a list");
        // The node count is checked before any node is created.
        if (doc["nodes"].size() > limits.nodes) fail("more nodes than the limit of " + std::to_string(limits.nodes));
        for (const json& n : doc["nodes"]) {
            auto node = makeNode(n);
            const std::string id = n["id"];
            // Checked after makeNode, so a duplicate id builds its node before failing.
            // "destination" is reserved for connect.
            if (id == "destination" || g.nodes.count(id)) fail("node id '" + id + "' is used twice or reserved");
            g.nodes[id] = node;
        }
        // A missing section is read as an empty list.
        const json& conns = doc.value("connections", json::array());
        if (!conns.is_array()) fail("connections must be a list");
        for (size_t i = 0; i < conns.size(); ++i) connect(conns[i], i);
        const json& events = doc.value("events", json::array());
        if (!events.is_array()) fail("events must be a list");
        for (size_t i = 0; i < events.size(); ++i) event(events[i], i);
        const json& probes = doc.value("probes", json::array());
        if (!probes.is_array()) fail("probes must be a list");
        for (const json& p : probes) {
            if (!p.is_object() || !p.contains("node") || !p.contains("kind") || !p["node"].is_string() || !p["kind"].is_string())
                fail("a probe needs a node and a kind");
            // The probe's node must exist. Its kind is only checked in readProbes.
            nodeNamed(p["node"], "a probe");
            g.probes.push_back({p["node"], p["kind"]});
        }
    }
};

}  // namespace

// fileBytes >> 20 rounds down, so a 1.5 MiB limit is shown as 1.
std::string describeLimits(const GraphLimits& limits) {
    return "a graph file of at most " + std::to_string(limits.fileBytes >> 20) + " MiB; at most " +
           std::to_string(limits.frames) + " frames rendered, " + std::to_string(limits.bufferFrames) +
           " frames and 32 channels per buffer, " + std::to_string(limits.samples) +
           " samples in the output, buffers and delay lines together, " + std::to_string(limits.nodes) + " nodes";
}

bool buildGraph(const json& doc, Graph& graph, std::string* error, const GraphLimits& limits) {
    // Each attempt starts from an empty graph. On failure it fills *error (when given) and drops
    // the nodes and the context. json::exception covers type errors raised while reading values.
    const auto attempt = [&](bool checking) {
        graph.nodes.clear();  // the nodes before the context they belong to
        graph.probes.clear();
        graph.context.reset();
        try {
            Builder b(graph, limits, checking);
            b.build(doc);
            return true;
        } catch (const GraphError& e) {
            if (error) *error = e.what();
        } catch (const json::exception& e) {
            if (error) *error = std::string("malformed graph: ") + e.what();
        }
        graph.nodes.clear();
        graph.context.reset();
        return false;
    };
    // The whole file is checked on a one-frame render before the real output
    // is allocated, so a mistake late in the file costs nothing.
    return attempt(true) && attempt(false);
}

bool loadGraphFile(const std::string& path, Graph& graph, std::string* error, const GraphLimits& limits) {
    // Opened at the end (ate), so tellg reports the size before anything is read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    if (const auto size = in.tellg(); size < 0 || static_cast<size_t>(size) > limits.fileBytes) {
        if (error) *error = path + " is larger than the limit of " + std::to_string(limits.fileBytes >> 20) + " MiB";
        return false;
    }
    in.seekg(0);
    // Parsing without exceptions yields a discarded value on bad JSON instead of throwing.
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        if (error) *error = path + " is not valid JSON";
        return false;
    }
    return buildGraph(doc, graph, error, limits);
}

// Keys each result as "node.kind". It stops at the first probe that does not fit its node,
// returning false with out only partly filled.
bool readProbes(Graph& graph, json& out, std::string* error) {
    out = json::object();
    for (const Graph::Probe& p : graph.probes) {
        auto it = graph.nodes.find(p.node);
        wa::AudioNode* node = it == graph.nodes.end() ? nullptr : it->second.get();
        auto* analyser = dynamic_cast<wa::AnalyserNode*>(node);
        auto* compressor = dynamic_cast<wa::DynamicsCompressorNode*>(node);
        const std::string key = p.node + "." + p.kind;
        const bool analyserKind = p.kind == "byteFrequency" || p.kind == "floatFrequency" ||
                                  p.kind == "byteTimeDomain" || p.kind == "floatTimeDomain";
        if (analyserKind && analyser) {
            const bool frequency = p.kind == "byteFrequency" || p.kind == "floatFrequency";
            // Frequency kinds read frequencyBinCount values, and time-domain kinds read fftSize
            // values.
            const size_t n = frequency ? analyser->frequencyBinCount() : analyser->fftSize();
            // The leading 'b' separates the two byte kinds from the two float kinds.
            if (p.kind[0] == 'b') {
                std::vector<uint8_t> v(n);
                if (frequency) analyser->getByteFrequencyData(v.data(), n);
                else analyser->getByteTimeDomainData(v.data(), n);
                out[key] = v;
            } else {
                std::vector<float> v(n);
                if (frequency) analyser->getFloatFrequencyData(v.data(), n);
                else analyser->getFloatTimeDomainData(v.data(), n);
                out[key] = v;
            }
        } else if (p.kind == "reduction" && compressor) {
            out[key] = compressor->reduction();
        } else {
            if (error) {
                // A known kind on the wrong node type gets a different message from a kind that is
                // not supported at all.
                if (analyserKind || p.kind == "reduction")
                    *error = "probe kind '" + p.kind + "' does not apply to node '" + p.node + "'";
                else
                    *error = "probe kind '" + p.kind + "' on node '" + p.node + "' is not supported";
            }
            return false;
        }
    }
    return true;
}

}  // namespace lido

#include "webaudio/RenderProgram.h"

#include <algorithm>
#include <unordered_map>

#include "webaudio/AudioNode.h"
#include "webaudio/nodes/GainNode.h"
#include "webaudio/nodes/OscillatorNode.h"

namespace wa {
namespace {

struct Dependency {
    uint32_t from;
    bool intoParam;
};

// Tarjan's strongly connected components; returns a component id per node
// and marks the components that form a cycle.
struct Components {
    std::vector<int> id;
    std::vector<bool> cyclic;
};

Components findComponents(const std::vector<std::vector<Dependency>>& deps) {
    const size_t n = deps.size();
    Components c;
    c.id.assign(n, -1);
    std::vector<int> index(n, -1), low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<uint32_t> stack;
    int counter = 0;
    // Iterative depth-first search: frames of (node, next dependency).
    std::vector<std::pair<uint32_t, size_t>> frames;
    for (uint32_t root = 0; root < n; ++root) {
        if (index[root] >= 0) continue;
        frames.push_back({root, 0});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!frames.empty()) {
            auto& [v, next] = frames.back();
            if (next < deps[v].size()) {
                const uint32_t w = deps[v][next++].from;
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    frames.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            const uint32_t done = v;
            frames.pop_back();
            if (!frames.empty()) {
                const uint32_t parent = frames.back().first;
                low[parent] = std::min(low[parent], low[done]);
            }
            if (low[done] == index[done]) {
                const int comp = static_cast<int>(c.cyclic.size());
                size_t size = 0;
                uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    c.id[w] = comp;
                    ++size;
                } while (w != done);
                bool selfLoop = false;
                for (const Dependency& d : deps[done]) selfLoop |= d.from == done;
                c.cyclic.push_back(size > 1 || selfLoop);
            }
        }
    }
    return c;
}

// FNV-1a over 64-bit words.
uint64_t mixIn(uint64_t hash, uint64_t word) {
    for (int b = 0; b < 8; ++b) {
        hash ^= (word >> (8 * b)) & 0xFF;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

}  // namespace

std::unique_ptr<RenderProgram> RenderProgram::compile(const std::vector<AudioNode*>& nodes, Layout* last) {
    auto program = std::make_unique<RenderProgram>();
    const size_t n = nodes.size();
    std::unordered_map<const AudioNode*, uint32_t> indexOf;
    indexOf.reserve(n);
    for (uint32_t i = 0; i < n; ++i) indexOf[nodes[i]] = i;

    std::vector<std::vector<Dependency>> deps(n);
    for (uint32_t i = 0; i < n; ++i)
        for (const AudioNode::Edge& e : nodes[i]->outgoing()) {
            auto it = indexOf.find(e.to);
            if (it != indexOf.end()) deps[it->second].push_back({i, e.param != nullptr});
        }

    // A delay on a cycle runs before the nodes that feed it from inside the
    // cycle, so what it takes from them is their output of the previous
    // quantum: the loop is one quantum longer than its delays, as in the
    // browser engines.
    const Components comps = findComponents(deps);
    std::vector<bool> cycleDelay(n, false);
    for (uint32_t i = 0; i < n; ++i)
        cycleDelay[i] = comps.cyclic[static_cast<size_t>(comps.id[i])] && nodes[i]->isDelay();

    // Kahn's algorithm on what remains; nodes it cannot place are on a cycle
    // with no delay and are muted.
    std::vector<std::vector<uint32_t>> dependents(n);
    std::vector<uint32_t> pending(n, 0);
    for (uint32_t i = 0; i < n; ++i)
        for (const Dependency& d : deps[i]) {
            if (cycleDelay[i] && !d.intoParam) continue;
            dependents[d.from].push_back(i);
            ++pending[i];
        }
    std::vector<uint32_t> order;
    order.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        if (pending[i] == 0) order.push_back(i);
    for (size_t k = 0; k < order.size(); ++k)
        for (uint32_t d : dependents[order[k]])
            if (--pending[d] == 0) order.push_back(d);
    std::vector<bool> placed(n, false);
    for (uint32_t i : order) placed[i] = true;

    // Steps are numbered as they will be run: the muted ones first.
    std::vector<uint32_t> stepOf(n, 0);
    {
        uint32_t next = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (!placed[i]) stepOf[i] = next++;
        for (uint32_t i : order) stepOf[i] = next++;
    }
    // What each source is (node and output), to tell a node that hears the
    // same as before.
    std::vector<uint64_t> sourceIds;
    auto addSource = [&](uint32_t from, int output) {
        program->sources_.push_back(&nodes[from]->output(output));
        program->sourceSteps_.push_back(stepOf[from]);
        sourceIds.push_back(nodes[from]->serial() * 64 + static_cast<uint64_t>(output));
    };
    auto addInputs = [&](Step& s, uint32_t i) {
        AudioNode* node = nodes[i];
        s.inputBegin = static_cast<uint32_t>(program->inputs_.size());
        for (int in = 0; in < node->numberOfInputs(); ++in) {
            InputMix m{in, static_cast<uint32_t>(program->sources_.size()), 0, false, 0, -1};
            bool fromItself = false;
            for (const Dependency& d : deps[i]) {
                if (d.intoParam) continue;
                for (const AudioNode::Edge& e : nodes[d.from]->outgoing())
                    if (e.to == node && !e.param && e.input == in) {
                        addSource(d.from, e.output);
                        fromItself = fromItself || d.from == i;
                    }
            }
            m.sourceEnd = static_cast<uint32_t>(program->sources_.size());
            m.inPlace = m.sourceEnd == m.sourceBegin + 1 && !fromItself;
            program->inputs_.push_back(m);
        }
        s.inputEnd = static_cast<uint32_t>(program->inputs_.size());
    };
    auto addParams = [&](Step& s, uint32_t i) {
        AudioNode* node = nodes[i];
        s.paramBegin = static_cast<uint32_t>(program->params_.size());
        for (AudioParam* p : node->params()) {
            ParamMix m{p, static_cast<uint32_t>(program->sources_.size()), 0};
            for (const Dependency& d : deps[i]) {
                if (!d.intoParam) continue;
                for (const AudioNode::Edge& e : nodes[d.from]->outgoing())
                    if (e.param == p) addSource(d.from, e.output);
            }
            m.sourceEnd = static_cast<uint32_t>(program->sources_.size());
            if (m.sourceEnd > m.sourceBegin) program->params_.push_back(m);
        }
        s.paramEnd = static_cast<uint32_t>(program->params_.size());
    };

    // A node with several connections from one source appears once per
    // connection in deps; dedupe so sources are not mixed twice.
    for (auto& d : deps) {
        std::sort(d.begin(), d.end(), [](const Dependency& a, const Dependency& b) {
            return a.from != b.from ? a.from < b.from : a.intoParam < b.intoParam;
        });
        d.erase(std::unique(d.begin(), d.end(), [](const Dependency& a, const Dependency& b) {
                    return a.from == b.from && a.intoParam == b.intoParam;
                }), d.end());
    }

    for (uint32_t i = 0; i < n; ++i)
        if (!placed[i]) {
            program->steps_.push_back({nodes[i], Kind::Mute, 0, 0, 0, 0, 0, kNoMix, 0});
            ++program->muted_;
        }
    for (uint32_t i : order) {
        Step s{nodes[i], Kind::Process, 0, 0, 0, 0, 0, kNoMix, 0};
        addInputs(s, i);
        addParams(s, i);
        program->steps_.push_back(s);
    }
    program->sleepUntil_.assign(program->steps_.size(), 0);
    program->sourceChannels_.assign(program->sources_.size(), -1);

    // Each step's hearing, and where the same node ran before.
    program->carry_.assign(program->steps_.size(), -1);
    Layout next;
    next.entries.reserve(program->steps_.size());
    for (uint32_t i = 0; i < program->steps_.size(); ++i) {
        const Step& s = program->steps_[i];
        uint64_t hears = mixIn(kHashStart, static_cast<uint64_t>(s.kind));
        for (uint32_t k = s.inputBegin; k < s.inputEnd; ++k) {
            const InputMix& m = program->inputs_[k];
            hears = mixIn(hears, ~uint64_t(0) - static_cast<uint64_t>(m.input));
            for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) hears = mixIn(hears, sourceIds[j]);
        }
        for (uint32_t k = s.paramBegin; k < s.paramEnd; ++k) {
            const ParamMix& m = program->params_[k];
            hears = mixIn(hears, reinterpret_cast<uintptr_t>(m.param));
            for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) hears = mixIn(hears, sourceIds[j]);
        }
        next.entries.push_back({s.node->serial(), i, hears});
        if (!last || s.kind != Kind::Process) continue;
        const auto before = std::lower_bound(last->entries.begin(), last->entries.end(), s.node->serial(),
                                             [](const Layout::Entry& e, uint64_t node) { return e.node < node; });
        if (before == last->entries.end() || before->node != s.node->serial() || before->hears != hears) continue;
        // Everything it hears must keep its sleep too; a source later in the
        // order (a delay's input on a cycle) is not known yet and counts as
        // woken.
        bool upstreamKept = true;
        auto keptSources = [&](uint32_t begin, uint32_t end) {
            for (uint32_t j = begin; j < end && upstreamKept; ++j) {
                const uint32_t from = program->sourceSteps_[j];
                upstreamKept = from < i && program->carry_[from] >= 0;
            }
        };
        for (uint32_t k = s.inputBegin; k < s.inputEnd; ++k) keptSources(program->inputs_[k].sourceBegin, program->inputs_[k].sourceEnd);
        for (uint32_t k = s.paramBegin; k < s.paramEnd; ++k) keptSources(program->params_[k].sourceBegin, program->params_[k].sourceEnd);
        if (upstreamKept) program->carry_[i] = static_cast<int32_t>(before->step);
    }
    program->fuseOscillatorsIntoGains();
    program->fuseGainsIntoMixes();
    if (last) {
        std::sort(next.entries.begin(), next.entries.end(),
                  [](const Layout::Entry& a, const Layout::Entry& b) { return a.node < b.node; });
        *last = std::move(next);
    }
    return program;
}

void RenderProgram::fuseOscillatorsIntoGains() {
    renderedInto_.assign(steps_.size(), -1);
    for (uint32_t g = 0; g < steps_.size(); ++g) {
        Step& gs = steps_[g];
        if (gs.kind != Kind::Process || !dynamic_cast<GainNode*>(gs.node)) continue;
        if (gs.paramBegin != gs.paramEnd || gs.inputEnd != gs.inputBegin + 1) continue;
        const InputMix& m = inputs_[gs.inputBegin];
        if (!m.inPlace) continue;
        const uint32_t o = sourceSteps_[m.sourceBegin];
        Step& os = steps_[o];
        if (o >= g || os.kind != Kind::Process || !dynamic_cast<OscillatorNode*>(os.node)) continue;
        const auto& edges = os.node->outgoing();
        if (edges.size() != 1 || edges[0].to != gs.node || edges[0].param || edges[0].input != 0) continue;
        os.kind = Kind::IntoGain;
        os.partner = g;
        gs.kind = Kind::HeardInto;
        gs.partner = o;
    }
}

void RenderProgram::fuseGainsIntoMixes() {
    for (uint32_t o = 0; o < steps_.size(); ++o) {
        Step& os = steps_[o];
        if (os.kind != Kind::IntoGain) continue;
        const uint32_t g = os.partner;
        const auto& edges = steps_[g].node->outgoing();
        if (edges.size() != 1 || edges[0].param) continue;
        // The mix of the one input that hears the gain, run after it.
        for (uint32_t f = g + 1; f < steps_.size(); ++f) {
            const Step& fs = steps_[f];
            if (fs.node != edges[0].to) continue;
            if (fs.kind != Kind::Process) break;
            for (uint32_t k = fs.inputBegin; k < fs.inputEnd; ++k) {
                const InputMix& m = inputs_[k];
                if (m.input != edges[0].input || m.sourceEnd - m.sourceBegin < 2) continue;
                bool fromLater = false;  // a source run after the node itself (on a cycle)
                for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) fromLater |= sourceSteps_[j] >= f;
                if (fromLater) continue;
                os.mix = k;
                os.mixStep = f;
            }
            break;
        }
    }
}

void RenderProgram::takeSleepFrom(const RenderProgram* previous) {
    if (!previous) return;
    const size_t known = previous->sleepUntil_.size();
    for (size_t i = 0; i < carry_.size(); ++i)
        if (carry_[i] >= 0 && static_cast<size_t>(carry_[i]) < known)
            sleepUntil_[i] = previous->sleepUntil_[static_cast<size_t>(carry_[i])];
}

int RenderProgram::channelsOf(uint32_t j, bool asleep) {
    // An asleep source's bus is left as it was: its channel count is kept
    // here rather than read from a bus that is otherwise not touched.
    if (!asleep || sourceChannels_[j] < 0) sourceChannels_[j] = sources_[j]->channels;
    return sourceChannels_[j];
}

// One pass over the sources of [begin, end): drops the ones asleep for good
// (keeping the others in order), finds the widest channel count, whether any
// source may sound, and until when all of them stay silent.
RenderProgram::SourceScan RenderProgram::scan(uint32_t begin, uint32_t& end, int& dormantWidest, int64_t quantumEnd) {
    SourceScan r{dormantWidest, false, kForGood};
    uint32_t kept = begin;
    for (uint32_t j = begin; j < end; ++j) {
        const int64_t until = sleepUntil_[sourceSteps_[j]];
        if (until == kForGood) {
            dormantWidest = std::max(dormantWidest, channelsOf(j, true));
            r.widest = std::max(r.widest, dormantWidest);
            continue;
        }
        const bool asleep = quantumEnd <= until;
        r.widest = std::max(r.widest, channelsOf(j, asleep));
        r.quietUntil = std::min(r.quietUntil, until);
        r.sounding = r.sounding || !asleep;
        if (kept != j) {
            sources_[kept] = sources_[j];
            sourceSteps_[kept] = sourceSteps_[j];
            sourceChannels_[kept] = sourceChannels_[j];
        }
        ++kept;
    }
    end = kept;
    return r;
}

int64_t RenderProgram::mixInputs(const Step& s, int64_t quantumEnd) {
    AudioNode* node = s.node;
    const ChannelInterpretation interp = node->renderConfig().interpretation;
    int64_t quietUntil = kForGood;
    for (uint32_t k = s.inputBegin; k < s.inputEnd; ++k) {
        InputMix& m = inputs_[k];
        // A source asleep for good still counts towards the channel count,
        // as it did while it was mixed.
        const SourceScan found = scan(m.sourceBegin, m.sourceEnd, m.dormantWidest, quantumEnd);
        quietUntil = std::min(quietUntil, found.quietUntil);
        const int channels = node->computedChannels(found.widest);
        // A single source with the channel count the node takes is read in
        // place; only its own node writes that bus, and it has run already.
        if (m.inPlace && m.sourceEnd == m.sourceBegin + 1 && sourceChannels_[m.sourceBegin] == channels) {
            node->viewInput(m.input, sources_[m.sourceBegin]);
            continue;
        }
        node->viewInput(m.input, nullptr);
        AudioBus& bus = node->mixBus(m.input);
        // Oscillators may have begun the sum already, in one mono plane.
        if (m.startedFor == quantumEnd) {
            if (channels != 1) bus.widenMono(channels, interp);
        } else {
            bus.silence(channels);
        }
        if (!found.sounding) continue;
        // Sources of the bus's own layout are summed a few at a time; one that
        // needs up- or down-mixing is added on its own, in its place in the order.
        const AudioBus* batch[AudioBus::kSumAtOnce];
        int batched = 0;
        for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) {
            if (quantumEnd <= sleepUntil_[sourceSteps_[j]]) continue;
            const AudioBus& src = *sources_[j];
            if (src.silent) continue;
            if (src.channels == bus.channels) {
                batch[batched++] = &src;
                if (batched == AudioBus::kSumAtOnce) {
                    bus.sumSameLayout(batch, batched);
                    batched = 0;
                }
                continue;
            }
            bus.sumSameLayout(batch, batched);
            batched = 0;
            bus.sumFrom(src, interp);
        }
        bus.sumSameLayout(batch, batched);
    }
    return quietUntil;
}

int64_t RenderProgram::mixParams(const Step& s, const RenderQuantum& q, int64_t quantumEnd) {
    int64_t quietUntil = kForGood;
    for (uint32_t k = s.paramBegin; k < s.paramEnd; ++k) {
        ParamMix& m = params_[k];
        int unused = 0;
        const SourceScan found = scan(m.sourceBegin, m.sourceEnd, unused, quantumEnd);
        quietUntil = std::min(quietUntil, found.quietUntil);
        m.param->beginModulation(q);
        if (!found.sounding) continue;
        for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j)
            if (quantumEnd > sleepUntil_[sourceSteps_[j]]) m.param->addModulation(*sources_[j]);
    }
    return quietUntil;
}

void RenderProgram::processStep(size_t i, const RenderQuantum& q, int64_t end) {
    const Step& s = steps_[i];
    const int64_t quietParams = mixParams(s, q, end);
    const int64_t quietInputs = mixInputs(s, end);
    s.node->process(q);
    // Asleep while everything it hears is, and its own output rests.
    const int64_t quiet = std::min({quietParams, quietInputs, s.node->silentUntil()});
    sleepUntil_[i] = quiet >= end + static_cast<int64_t>(kRenderQuantum) ? quiet : 0;
}

void RenderProgram::renderIntoGain(size_t i, const RenderQuantum& q, int64_t end) {
    const Step& s = steps_[i];
    auto* gain = static_cast<GainNode*>(steps_[s.partner].node);
    if (gain->computedChannels(1) != 1) {
        processStep(i, q, end);
        return;
    }
    const int64_t quietParams = mixParams(s, q, end);
    // The oscillator's own output stays silent, as a sleeping node's output
    // would be, for the quanta its gain reads it.
    AudioBus& own = s.node->output(0);
    if (!own.silent) own.silence(1);
    auto* osc = static_cast<OscillatorNode*>(s.node);
    bool constant;
    const float* g = gain->gainFor(q, constant);
    if (s.mix != kNoMix) {
        // Straight into the mix that hears the gain; the gain's own output
        // is left silent, so the mix does not add it again.
        InputMix& m = inputs_[s.mix];
        AudioBus& bus = steps_[s.mixStep].node->mixBus(m.input);
        const bool first = m.startedFor != end;
        osc->mixInto(q, bus.channel(0), constant ? nullptr : g, g[0], !first);
        if (first) {
            bus.channels = 1;
            bus.silent = false;
            m.startedFor = end;
        }
        AudioBus& heard = gain->output(0);
        if (!heard.silent) heard.silence(1);
    } else {
        // A moving gain is applied in the oscillator's pass, a constant
        // one (perhaps 0, which silences the output) after it.
        osc->processInto(q, gain->output(0), constant ? nullptr : g);
        if (constant) gain->scaleOutputInPlace(q);
    }
    renderedInto_[s.partner] = end;
    const int64_t quiet = std::min(quietParams, s.node->silentUntil());
    sleepUntil_[i] = quiet >= end + static_cast<int64_t>(kRenderQuantum) ? quiet : 0;
}

void RenderProgram::run(const RenderQuantum& q) {
    const int64_t end = q.frame + static_cast<int64_t>(kRenderQuantum);
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        if (end <= sleepUntil_[i]) {
            if (!s.node->paramsHeldThrough(end)) s.node->advanceParams(q);
            continue;
        }
        switch (s.kind) {
        case Kind::Process:
            processStep(i, q, end);
            break;
        case Kind::IntoGain:
            renderIntoGain(i, q, end);
            break;
        case Kind::HeardInto: {
            if (renderedInto_[i] != end) {
                processStep(i, q, end);
                break;
            }
            // What the usual step would find: it hears its oscillator alone
            // and nothing into its gain.
            const int64_t quiet = std::min(sleepUntil_[s.partner], s.node->silentUntil());
            sleepUntil_[i] = quiet >= end + static_cast<int64_t>(kRenderQuantum) ? quiet : 0;
            break;
        }
        case Kind::Mute:
            for (int o = 0; o < s.node->numberOfOutputs(); ++o) s.node->output(o).silence(1);
            break;
        }
    }
}

}  // namespace wa

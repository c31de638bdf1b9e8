#include "webaudio/RenderProgram.h"

#include <algorithm>
#include <unordered_map>

#include "webaudio/AudioNode.h"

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

}  // namespace

std::unique_ptr<RenderProgram> RenderProgram::compile(const std::vector<AudioNode*>& nodes) {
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
    auto addSource = [&](uint32_t from, int output) {
        program->sources_.push_back(&nodes[from]->output(output));
        program->sourceSteps_.push_back(stepOf[from]);
    };
    auto addInputs = [&](Step& s, uint32_t i) {
        AudioNode* node = nodes[i];
        s.inputBegin = static_cast<uint32_t>(program->inputs_.size());
        for (int in = 0; in < node->numberOfInputs(); ++in) {
            InputMix m{in, static_cast<uint32_t>(program->sources_.size()), 0, false, 0};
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
            program->steps_.push_back({nodes[i], Kind::Mute, 0, 0, 0, 0});
            ++program->muted_;
        }
    for (uint32_t i : order) {
        Step s{nodes[i], Kind::Process, 0, 0, 0, 0};
        addInputs(s, i);
        addParams(s, i);
        program->steps_.push_back(s);
    }
    program->dormant_.assign(program->steps_.size(), 0);
    return program;
}

size_t RenderProgram::dormantCount() const {
    return static_cast<size_t>(std::count(dormant_.begin(), dormant_.end(), uint8_t{1}));
}

uint32_t RenderProgram::dropDormant(uint32_t begin, uint32_t end, int& widest) {
    uint32_t kept = begin;
    for (uint32_t j = begin; j < end; ++j) {
        if (dormant_[sourceSteps_[j]]) {
            widest = std::max(widest, sources_[j]->channels);
            continue;
        }
        sources_[kept] = sources_[j];
        sourceSteps_[kept] = sourceSteps_[j];
        ++kept;
    }
    return kept;
}

bool RenderProgram::mixInputs(const Step& s) {
    AudioNode* node = s.node;
    const ChannelInterpretation interp = node->renderConfig().interpretation;
    bool allDormant = true;
    for (uint32_t k = s.inputBegin; k < s.inputEnd; ++k) {
        InputMix& m = inputs_[k];
        m.sourceEnd = dropDormant(m.sourceBegin, m.sourceEnd, m.dormantWidest);
        allDormant = allDormant && m.sourceEnd == m.sourceBegin;
        // A dormant source still counts towards the channel count, as it did
        // while it was mixed.
        int widest = m.dormantWidest;
        for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) widest = std::max(widest, sources_[j]->channels);
        const int channels = node->computedChannels(widest);
        // A single source with the channel count the node takes is read in
        // place; only its own node writes that bus, and it has run already.
        if (m.inPlace && sources_[m.sourceBegin]->channels == channels) {
            node->viewInput(m.input, sources_[m.sourceBegin]);
            continue;
        }
        node->viewInput(m.input, nullptr);
        AudioBus& bus = node->mixBus(m.input);
        bus.silence(channels);
        for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) bus.sumFrom(*sources_[j], interp);
    }
    return allDormant;
}

bool RenderProgram::mixParams(const Step& s, const RenderQuantum& q) {
    bool allDormant = true;
    for (uint32_t k = s.paramBegin; k < s.paramEnd; ++k) {
        ParamMix& m = params_[k];
        int unused = 0;
        m.sourceEnd = dropDormant(m.sourceBegin, m.sourceEnd, unused);
        allDormant = allDormant && m.sourceEnd == m.sourceBegin;
        m.param->beginModulation(q);
        for (uint32_t j = m.sourceBegin; j < m.sourceEnd; ++j) m.param->addModulation(*sources_[j]);
    }
    return allDormant;
}

void RenderProgram::run(const RenderQuantum& q) {
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        if (dormant_[i]) {
            if (!s.node->paramsSettled()) s.node->advanceParams(q);
            continue;
        }
        switch (s.kind) {
        case Kind::Process: {
            const bool quietParams = mixParams(s, q);
            const bool quietInputs = mixInputs(s);
            s.node->process(q);
            if (quietInputs && quietParams && s.node->restsForGood()) dormant_[i] = 1;
            break;
        }
        case Kind::Mute:
            for (int o = 0; o < s.node->numberOfOutputs(); ++o) s.node->output(o).silence(1);
            break;
        }
    }
}

}  // namespace wa

// Builds a graph file (graphs/README.md in the shared folder) on the browser's
// OfflineAudioContext and renders it, timing the render alone.
//
//   const result = await LidoGraph.render(graph, { channels: true, probes: true });
//   result.seconds, result.realtimeX, result.channels (Float32Array per channel),
//   result.probes ({ "ID.KIND": number | Array })
//
// Mistakes in a file are errors naming the node, connection or event, the way
// the native renderer reports them, so a file both engines accept is built
// the same way by both.
(function (global) {
  'use strict';

  const PARAMS = {
    gain: ['gain'],
    oscillator: ['frequency', 'detune'],
    biquad: ['frequency', 'Q', 'gain', 'detune'],
    waveshaper: [],
    delay: ['delayTime'],
    convolver: [],
    compressor: ['threshold', 'knee', 'ratio', 'attack', 'release'],
    analyser: [],
    bufferSource: ['playbackRate', 'detune'],
    constantSource: ['offset'],
  };

  const OPTIONS = {
    gain: [],
    oscillator: ['waveform', 'start', 'stop'],
    biquad: ['filterType'],
    waveshaper: ['curve', 'oversample'],
    delay: ['maxDelayTime'],
    convolver: ['buffer', 'normalize'],
    compressor: [],
    analyser: ['fftSize', 'smoothingTimeConstant', 'minDecibels', 'maxDecibels'],
    bufferSource: ['buffer', 'loop', 'start', 'stop'],
    constantSource: ['start', 'stop'],
  };

  const COMMON = ['id', 'type', 'channelCount', 'channelCountMode', 'channelInterpretation'];

  const EVENT_ARITY = {
    setValueAtTime: 2,
    linearRampToValueAtTime: 2,
    exponentialRampToValueAtTime: 2,
    setTargetAtTime: 3,
    setValueCurveAtTime: 3,
    cancelScheduledValues: 1,
    cancelAndHoldAtTime: 1,
  };

  function fail(why) {
    throw new Error(why);
  }

  function number(v, what) {
    if (typeof v !== 'number' || !Number.isFinite(v)) fail(what + ' must be a number');
    return v;
  }

  // xorshift32 on an unsigned 32-bit state; u in [0, 1).
  function xorshift32(seed) {
    let x = seed >>> 0;
    return function next() {
      x = (x ^ (x << 13)) >>> 0;
      x = (x ^ (x >>> 17)) >>> 0;
      x = (x ^ (x << 5)) >>> 0;
      return x / 4294967296;
    };
  }

  function makeBuffer(ctx, name, b) {
    const where = "buffer '" + name + "'";
    if (!b || typeof b !== 'object') fail(where + ' must be an object');
    const channels = number(b.channels, where + ' channels');
    const frames = number(b.frames, where + ' frames');
    const fill = b.fill;
    if (!fill || typeof fill !== 'object' || Object.keys(fill).length !== 1) fail(where + ' needs one fill');
    const buffer = ctx.createBuffer(channels, frames, ctx.sampleRate);
    const n = buffer.length;
    if (fill.data) {
      if (!Array.isArray(fill.data) || fill.data.length !== channels) fail(where + ' data needs one list per channel');
      fill.data.forEach((list, c) => {
        if (!Array.isArray(list) || list.length > n) fail(where + ' data has the wrong length');
        buffer.copyToChannel(Float32Array.from(list, (v) => number(v, 'buffer sample')), c);
      });
    } else if (fill.noise) {
      const seed = number(fill.noise.seed, 'noise seed');
      if (seed < 1 || seed > 4294967295 || seed !== Math.floor(seed)) fail(where + ' noise seed out of range');
      const shaped = 'decayPower' in fill.noise;
      const power = shaped ? number(fill.noise.decayPower, 'noise decayPower') : 0;
      const next = xorshift32(seed);
      // One generator for the whole buffer: channel 0 frame by frame, then channel 1.
      for (let c = 0; c < channels; c++) {
        const dst = buffer.getChannelData(c);
        for (let i = 0; i < n; i++) {
          let v = 2 * next() - 1;
          if (shaped) v *= Math.pow(1 - i / n, power);
          dst[i] = v;
        }
      }
    } else if (fill.sine) {
      const f = number(fill.sine.frequency, 'sine frequency');
      const a = number(fill.sine.amplitude, 'sine amplitude');
      const sr = ctx.sampleRate;
      for (let c = 0; c < channels; c++) {
        const dst = buffer.getChannelData(c);
        for (let i = 0; i < n; i++) dst[i] = a * Math.sin(2 * Math.PI * f * i / sr);
      }
    } else {
      fail(where + ' has an unknown fill');
    }
    return buffer;
  }

  function makeCurve(name, c) {
    const where = "curve '" + name + "'";
    if (!c || typeof c !== 'object' || Object.keys(c).length !== 1) fail(where + ' needs values or a distortion');
    if (c.values) {
      if (!Array.isArray(c.values)) fail(where + ' values must be a list');
      return Float32Array.from(c.values, (v) => number(v, 'curve value'));
    }
    if (c.distortion) {
      const amount = number(c.distortion.amount, 'distortion amount');
      const size = number(c.distortion.size, 'distortion size');
      if (size < 2 || size > (1 << 20) || size !== Math.floor(size)) fail(where + ' size out of range');
      const out = new Float32Array(size);
      for (let i = 0; i < size; i++) {
        const x = i / (size - 1) * 2 - 1;
        if (amount <= 0) {
          out[i] = x;
          continue;
        }
        const r = 150 * amount + 1;
        const soft = (1 + r) * x / (1 + r * Math.abs(x));
        const hard = Math.min(1, Math.max(-1, x * (1 + 4 * amount)));
        out[i] = soft * (1 - 0.4 * amount) + 0.4 * amount * hard;
      }
      return out;
    }
    fail(where + ' has an unknown form');
  }

  function lookup(table, key, where) {
    if (typeof key !== 'string' || !Object.prototype.hasOwnProperty.call(table, key)) fail(where);
    return table[key];
  }

  function configureAnalyser(a, id, n) {
    if ('fftSize' in n) a.fftSize = number(n.fftSize, "node '" + id + "' fftSize");
    if ('smoothingTimeConstant' in n)
      a.smoothingTimeConstant = number(n.smoothingTimeConstant, "node '" + id + "' smoothingTimeConstant");
    // Both ends together: setting one end past the other end's old value throws.
    if ('minDecibels' in n || 'maxDecibels' in n) {
      const lo = 'minDecibels' in n ? number(n.minDecibels, "node '" + id + "' minDecibels") : a.minDecibels;
      const hi = 'maxDecibels' in n ? number(n.maxDecibels, "node '" + id + "' maxDecibels") : a.maxDecibels;
      if (lo >= a.maxDecibels) {
        a.maxDecibels = hi;
        a.minDecibels = lo;
      } else {
        a.minDecibels = lo;
        a.maxDecibels = hi;
      }
    }
  }

  function makeNode(ctx, n, buffers, curves) {
    if (!n || typeof n !== 'object') fail('every node must be an object');
    if (typeof n.id !== 'string') fail('a node has no string id');
    const id = n.id;
    const type = n.type;
    if (typeof type !== 'string' || !PARAMS[type]) fail("node '" + id + "' has an unsupported type '" + type + "'");
    let node;
    switch (type) {
      case 'gain':
        node = ctx.createGain();
        break;
      case 'oscillator': {
        const w = n.waveform ?? 'sine';
        lookup({ sine: 1, square: 1, sawtooth: 1, triangle: 1 }, w, "node '" + id + "' has an unknown waveform");
        node = ctx.createOscillator();
        node.type = w;
        break;
      }
      case 'biquad': {
        const t = n.filterType ?? 'lowpass';
        lookup({ lowpass: 1, highpass: 1, bandpass: 1, lowshelf: 1, highshelf: 1, peaking: 1, notch: 1, allpass: 1 },
          t, "node '" + id + "' has an unknown filterType");
        node = ctx.createBiquadFilter();
        node.type = t;
        break;
      }
      case 'waveshaper': {
        node = ctx.createWaveShaper();
        if ('curve' in n) node.curve = lookup(curves, n.curve, "node '" + id + "' names an unknown curve");
        const o = n.oversample ?? 'none';
        lookup({ none: 1, '2x': 1, '4x': 1 }, o, "node '" + id + "' has an unknown oversample");
        node.oversample = o;
        break;
      }
      case 'delay':
        node = ctx.createDelay('maxDelayTime' in n ? number(n.maxDelayTime, "node '" + id + "' maxDelayTime") : 1);
        break;
      case 'convolver':
        node = ctx.createConvolver();
        // Normalization is taken when the buffer is set, so it goes first.
        if ('normalize' in n) {
          if (typeof n.normalize !== 'boolean') fail("node '" + id + "' normalize must be true or false");
          node.normalize = n.normalize;
        }
        if ('buffer' in n) node.buffer = lookup(buffers, n.buffer, "node '" + id + "' names an unknown buffer");
        break;
      case 'compressor':
        node = ctx.createDynamicsCompressor();
        break;
      case 'analyser':
        node = ctx.createAnalyser();
        configureAnalyser(node, id, n);
        break;
      case 'bufferSource':
        node = ctx.createBufferSource();
        if ('buffer' in n) node.buffer = lookup(buffers, n.buffer, "node '" + id + "' names an unknown buffer");
        if ('loop' in n) {
          if (typeof n.loop !== 'boolean') fail("node '" + id + "' loop must be true or false");
          node.loop = n.loop;
        }
        break;
      case 'constantSource':
        node = ctx.createConstantSource();
        break;
    }
    const params = PARAMS[type];
    const options = OPTIONS[type];
    for (const key of Object.keys(n)) {
      if (COMMON.includes(key) || options.includes(key)) continue;
      if (!params.includes(key)) fail("node '" + id + "' has an unknown key '" + key + "'");
      node[key].value = number(n[key], "node '" + id + "' " + key);
    }
    if ('channelCount' in n) node.channelCount = number(n.channelCount, "node '" + id + "' channelCount");
    if ('channelCountMode' in n) {
      lookup({ max: 1, 'clamped-max': 1, explicit: 1 }, n.channelCountMode, "node '" + id + "' has an unknown channelCountMode");
      node.channelCountMode = n.channelCountMode;
    }
    if ('channelInterpretation' in n) {
      lookup({ speakers: 1, discrete: 1 }, n.channelInterpretation, "node '" + id + "' has an unknown channelInterpretation");
      node.channelInterpretation = n.channelInterpretation;
    }
    if ('start' in n) node.start(number(n.start, "node '" + id + "' start"));
    if ('stop' in n) node.stop(number(n.stop, "node '" + id + "' stop"));
    return node;
  }

  // Builds the whole graph; returns { ctx, nodes, frames }.
  function build(graph) {
    if (!graph || typeof graph !== 'object' || Array.isArray(graph)) fail('the graph must be a JSON object');
    const known = ['sampleRate', 'frames', 'channels', 'buffers', 'curves', 'nodes', 'connections', 'events', 'probes'];
    for (const k of Object.keys(graph)) if (!known.includes(k)) fail("unknown top-level key '" + k + "'");
    const sampleRate = number(graph.sampleRate, 'sampleRate');
    const frames = number(graph.frames, 'frames');
    const channels = number(graph.channels, 'channels');
    if (frames < 1 || frames !== Math.floor(frames)) fail('frames must be a positive integer');
    if (channels !== 1 && channels !== 2) fail('channels must be 1 or 2');
    const ctx = new OfflineAudioContext(channels, frames, sampleRate);

    const buffers = Object.create(null);
    for (const [name, b] of Object.entries(graph.buffers ?? {})) buffers[name] = makeBuffer(ctx, name, b);
    const curves = Object.create(null);
    for (const [name, c] of Object.entries(graph.curves ?? {})) curves[name] = makeCurve(name, c);

    if (!Array.isArray(graph.nodes)) fail('nodes must be a list');
    const nodes = new Map();
    const types = new Map();
    for (const n of graph.nodes) {
      const node = makeNode(ctx, n, buffers, curves);
      if (n.id === 'destination' || nodes.has(n.id)) fail("node id '" + n.id + "' is used twice or reserved");
      nodes.set(n.id, node);
      types.set(n.id, n.type);
    }

    const nodeNamed = (id, where) => nodes.get(id) ?? fail(where + " names an unknown node '" + id + "'");
    const paramNamed = (ref, where) => {
      const dot = ref.indexOf('.');
      if (dot < 0) fail(where + ": '" + ref + "' is not ID.PARAM");
      const id = ref.slice(0, dot);
      const name = ref.slice(dot + 1);
      const node = nodeNamed(id, where);
      if (!PARAMS[types.get(id)].includes(name)) fail(where + ": node '" + id + "' has no parameter '" + name + "'");
      return node[name];
    };

    const connections = graph.connections ?? [];
    if (!Array.isArray(connections)) fail('connections must be a list');
    connections.forEach((c, i) => {
      const where = 'connection ' + i;
      if (!Array.isArray(c) || c.length < 2 || c.length > 4 || typeof c[0] !== 'string' || typeof c[1] !== 'string')
        fail(where + ' must be [from, to, output?, input?]');
      const from = nodeNamed(c[0], where);
      const output = c.length > 2 ? number(c[2], where + ' output') : 0;
      const input = c.length > 3 ? number(c[3], where + ' input') : 0;
      const to = c[1];
      if (to === 'destination') from.connect(ctx.destination, output, input);
      else if (to.includes('.')) from.connect(paramNamed(to, where), output);
      else from.connect(nodeNamed(to, where), output, input);
    });

    const events = graph.events ?? [];
    if (!Array.isArray(events)) fail('events must be a list');
    events.forEach((e, i) => {
      const where = 'event ' + i;
      if (!Array.isArray(e) || e.length < 3 || typeof e[0] !== 'string' || typeof e[1] !== 'string')
        fail(where + ' must be [ID.PARAM, METHOD, ARGS...]');
      const param = paramNamed(e[0], where);
      const method = e[1];
      const arity = EVENT_ARITY[method];
      if (arity === undefined) fail(where + " has an unknown method '" + method + "'");
      if (e.length !== arity + 2) fail(where + ': ' + method + ' takes ' + arity + ' arguments');
      if (method === 'setValueCurveAtTime') {
        if (!Array.isArray(e[2])) fail(where + ': the curve must be a list');
        const values = Float32Array.from(e[2], (v) => number(v, where + ' curve value'));
        param.setValueCurveAtTime(values, number(e[3], where + ' argument'), number(e[4], where + ' argument'));
      } else {
        param[method](...e.slice(2).map((v) => number(v, where + ' argument')));
      }
    });

    const probes = graph.probes ?? [];
    if (!Array.isArray(probes)) fail('probes must be a list');
    for (const p of probes) {
      if (!p || typeof p.node !== 'string' || typeof p.kind !== 'string') fail('a probe needs a node and a kind');
      nodeNamed(p.node, 'a probe');
    }
    return { ctx, nodes, frames, sampleRate, probes };
  }

  function readProbes(built) {
    const out = {};
    for (const p of built.probes) {
      const node = built.nodes.get(p.node);
      const key = p.node + '.' + p.kind;
      const analyser = node instanceof AnalyserNode;
      switch (analyser ? p.kind : p.kind === 'reduction' ? 'reduction' : '') {
        case 'byteFrequency': {
          const v = new Uint8Array(node.frequencyBinCount);
          node.getByteFrequencyData(v);
          out[key] = Array.from(v);
          break;
        }
        case 'floatFrequency': {
          const v = new Float32Array(node.frequencyBinCount);
          node.getFloatFrequencyData(v);
          out[key] = Array.from(v);
          break;
        }
        case 'byteTimeDomain': {
          const v = new Uint8Array(node.fftSize);
          node.getByteTimeDomainData(v);
          out[key] = Array.from(v);
          break;
        }
        case 'floatTimeDomain': {
          const v = new Float32Array(node.fftSize);
          node.getFloatTimeDomainData(v);
          out[key] = Array.from(v);
          break;
        }
        case 'reduction':
          if (!(node instanceof DynamicsCompressorNode)) fail("probe kind 'reduction' does not apply to node '" + p.node + "'");
          out[key] = node.reduction;
          break;
        default:
          fail("probe kind '" + p.kind + "' does not apply to node '" + p.node + "'");
      }
    }
    return out;
  }

  // Builds the graph (not timed), then times startRendering() alone.
  async function render(graph, want = {}) {
    const built = build(graph);
    const t0 = performance.now();
    const rendered = await built.ctx.startRendering();
    const seconds = (performance.now() - t0) / 1000;
    const result = { seconds, realtimeX: built.frames / built.sampleRate / seconds };
    if (want.channels) {
      result.channels = [];
      for (let c = 0; c < rendered.numberOfChannels; c++) result.channels.push(rendered.getChannelData(c));
    }
    if (want.probes) result.probes = readProbes(built);
    return result;
  }

  global.LidoGraph = { build, render, xorshift32 };
})(typeof window !== 'undefined' ? window : globalThis);

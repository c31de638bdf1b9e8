#!/usr/bin/env node
// Renders graph files in headless Chromium's Web Audio engine.
//
//   browser-bench.mjs scenes DIR [NAME...] [--runs N] [--engine RENDER_GRAPH]
//       times each DIR/NAME.json (every .json in DIR when no name is given),
//       best of N runs (3), and prints  browser.scene.NAME.realtime_x: X x
//       With --engine, each browser run follows a run of
//       `RENDER_GRAPH --bench` on the same file, so the two see the same
//       state of the machine, and it also prints our best
//       (scene.NAME.realtime_x), the ratio of the bests
//       (scene.NAME.vs_browser) and the median of the pairs' ratios
//       (scene.NAME.vs_browser_median).
//   browser-bench.mjs reference DIR [--min-snr DB]
//       renders every DIR/NAME.json that has a DIR/NAME.wav, prints the SNR of
//       the render against that WAV (and how far the probes are from
//       NAME.probes.json); exits 1 when any graph is under --min-snr (90 dB)
//
// playwright-core comes from LIDO_BENCH_NODE_MODULES (setup.sh prints it),
// the browser from LIDO_CHROMIUM (/usr/bin/chromium).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { serveFolders } from './serve.mjs';
import { readFloatWav } from './wav.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function usage() {
  console.error('usage: browser-bench.mjs scenes DIR [NAME...] [--runs N] [--engine RENDER_GRAPH]\n' +
    '       browser-bench.mjs reference DIR [--min-snr DB]');
  process.exit(2);
}

function parseArgs(argv) {
  const [mode, dir, ...rest] = argv;
  if (!['scenes', 'reference'].includes(mode) || !dir) usage();
  const opts = { mode, dir: path.resolve(dir), names: [], runs: 3, minSnr: 90 };
  for (let i = 0; i < rest.length; i++) {
    if (rest[i] === '--runs') opts.runs = Number(rest[++i]);
    else if (rest[i] === '--min-snr') opts.minSnr = Number(rest[++i]);
    else if (rest[i] === '--engine' && rest[i + 1]) opts.engine = path.resolve(rest[++i]);
    else if (rest[i].startsWith('-')) usage();
    else opts.names.push(rest[i]);
  }
  if (!(opts.runs >= 1) || !Number.isFinite(opts.minSnr)) usage();
  return opts;
}

function loadPlaywright() {
  const modules = process.env.LIDO_BENCH_NODE_MODULES ||
    path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'lidophone-bench', 'node_modules');
  const require = createRequire(path.join(modules, 'index.js'));
  return require('playwright-core');
}

async function openPlayer(graphDir) {
  const { chromium } = loadPlaywright();
  const server = await serveFolders({ page: here, graphs: graphDir });
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: process.env.LIDO_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      // gc() before each timed render, so collecting the previous run's
      // garbage does not land inside the next one.
      args: ['--js-flags=--expose-gc', '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
    });
    const page = await browser.newPage();
    await page.goto(`${server.url}/page/index.html`);
    await page.waitForFunction(() => typeof window.LidoGraph === 'object');
    return {
      page,
      close: async () => {
        await browser.close();
        await server.close();
      },
    };
  } catch (e) {
    if (browser) await browser.close();
    await server.close();
    throw e;
  }
}

async function loadGraph(page, name) {
  await page.evaluate(async (url) => {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
    window.graph = await res.json();
  }, `/graphs/${encodeURIComponent(name)}.json`);
}

// One timed render of the loaded graph; realtime factor.
function renderOnce(page) {
  return page.evaluate(async () => {
    if (window.gc) window.gc();
    const r = await LidoGraph.render(window.graph);
    return r.realtimeX;
  });
}

// The loaded graph's output (channels as base64 of little-endian floats) and probes.
function renderOutput(page) {
  return page.evaluate(async () => {
    const r = await LidoGraph.render(window.graph, { channels: true, probes: true });
    const b64 = (f) => {
      const bytes = new Uint8Array(f.buffer, f.byteOffset, f.byteLength);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    return { channels: r.channels.map(b64), probes: r.probes };
  });
}

function errorLine(e) {
  return String(e && e.message ? e.message : e).split('\n')[0];
}

// Our engine's realtime factor on one render of DIR/NAME.json.
function engineOnce(opts, name) {
  const out = path.join(os.tmpdir(), `lido-bench-${process.pid}.wav`);
  try {
    const text = execFileSync(opts.engine, ['--bench', path.join(opts.dir, `${name}.json`), out], { encoding: 'utf8' });
    const m = /^realtime_x: ([0-9.]+)$/m.exec(text);
    if (!m) throw new Error(`${opts.engine}: no realtime_x in its output`);
    return Number(m[1]);
  } finally {
    fs.rmSync(out, { force: true });
  }
}

async function pairedRuns(page, opts, name) {
  await renderOnce(page);  // the browser's first render of a graph runs cold
  const ours = [], theirs = [];
  for (let run = 0; run < opts.runs; run++) {
    ours.push(engineOnce(opts, name));
    theirs.push(await renderOnce(page));
  }
  const ratios = ours.map((x, i) => x / theirs[i]).sort((a, b) => a - b);
  const mid = ratios.length >> 1;
  const median = ratios.length % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
  const bestOurs = Math.max(...ours), bestTheirs = Math.max(...theirs);
  console.log(`scene.${name}.realtime_x: ${bestOurs.toFixed(2)} x`);
  console.log(`browser.scene.${name}.realtime_x: ${bestTheirs.toFixed(2)} x`);
  console.log(`scene.${name}.vs_browser: ${(bestOurs / bestTheirs).toFixed(2)} x`);
  console.log(`scene.${name}.vs_browser_median: ${median.toFixed(2)} x`);
}

async function scenes(opts) {
  const names = opts.names.length ? opts.names
    : fs.readdirSync(opts.dir).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5)).sort();
  const player = await openPlayer(opts.dir);
  let failed = 0;
  try {
    for (const name of names) {
      try {
        await loadGraph(player.page, name);
        if (opts.engine) {
          await pairedRuns(player.page, opts, name);
          continue;
        }
        let best = 0;
        for (let run = 0; run < opts.runs; run++) best = Math.max(best, await renderOnce(player.page));
        console.log(`browser.scene.${name}.realtime_x: ${best.toFixed(2)} x`);
      } catch (e) {
        failed++;
        console.error(`browser.scene.${name}.realtime_x: error (${errorLine(e)})`);
      }
    }
  } finally {
    await player.close();
  }
  return failed ? 1 : 0;
}

// Signal to error ratio of `got` against `want` over all channels, in dB;
// Infinity when they are equal.
export function snrDb(want, got) {
  let signal = 0;
  let noise = 0;
  for (let c = 0; c < want.length; c++) {
    for (let i = 0; i < want[c].length; i++) {
      const d = want[c][i] - got[c][i];
      signal += want[c][i] * want[c][i];
      noise += d * d;
    }
  }
  if (noise === 0) return Infinity;
  return 10 * Math.log10(signal / noise);
}

// Largest difference between two probe read-outs (null in a file stands for -Infinity).
function probeDistance(want, got) {
  let worst = 0;
  for (const [key, w] of Object.entries(want)) {
    if (!(key in got)) return Infinity;
    const ws = [].concat(w).map((v) => (v === null ? -Infinity : v));
    const gs = [].concat(got[key]);
    if (ws.length !== gs.length) return Infinity;
    for (let i = 0; i < ws.length; i++) {
      if (ws[i] === gs[i]) continue;
      worst = Math.max(worst, Math.abs(ws[i] - gs[i]));
    }
  }
  return worst;
}

async function reference(opts) {
  const names = fs.readdirSync(opts.dir)
    .filter((f) => f.endsWith('.json') && !f.endsWith('.probes.json'))
    .map((f) => f.slice(0, -5))
    .filter((n) => fs.existsSync(path.join(opts.dir, `${n}.wav`)))
    .sort();
  const player = await openPlayer(opts.dir);
  let low = 0;
  console.log(`${'graph'.padEnd(28)} ${'SNR dB'.padStart(8)}  probes (largest difference)`);
  try {
    for (const name of names) {
      let snr;
      let probes = '';
      try {
        const want = readFloatWav(path.join(opts.dir, `${name}.wav`)).channels;
        await loadGraph(player.page, name);
        const out = await renderOutput(player.page);
        const got = out.channels.map((b) => {
          const bytes = Buffer.from(b, 'base64');
          return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
        });
        if (got.length !== want.length || got.some((g, c) => g.length !== want[c].length))
          throw new Error(`output is ${got.length} x ${got[0]?.length} samples, the WAV ${want.length} x ${want[0].length}`);
        snr = snrDb(want, got);
        const probeFile = path.join(opts.dir, `${name}.probes.json`);
        if (fs.existsSync(probeFile)) probes = String(probeDistance(JSON.parse(fs.readFileSync(probeFile, 'utf8')), out.probes));
      } catch (e) {
        low++;
        console.log(`${name.padEnd(28)} ${'error'.padStart(8)}  ${errorLine(e)}`);
        continue;
      }
      const shown = snr === Infinity ? 'exact' : snr.toFixed(1);
      if (!(snr >= opts.minSnr)) low++;
      console.log(`${name.padEnd(28)} ${shown.padStart(8)}  ${probes}${snr >= opts.minSnr ? '' : '  LOW'}`);
    }
  } finally {
    await player.close();
  }
  console.log(`${names.length - low} of ${names.length} graphs at or above ${opts.minSnr} dB`);
  return low ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const opts = parseArgs(process.argv.slice(2));
  (opts.mode === 'scenes' ? scenes(opts) : reference(opts)).then(
    (code) => process.exit(code),
    (e) => {
      console.error(`browser-bench: ${errorLine(e)}`);
      process.exit(1);
    });
}

// Reads a 32-bit float WAV (format 3, or extensible with the float subformat)
// into one Float32Array per channel.
import fs from 'node:fs';

const FLOAT_GUID_TAIL = '000000001000800000aa00389b71';

export function readFloatWav(file) {
  const d = fs.readFileSync(file);
  if (d.length < 12 || d.toString('latin1', 0, 4) !== 'RIFF' || d.toString('latin1', 8, 12) !== 'WAVE')
    throw new Error(`${file}: not a WAV file`);
  let fmt = null;
  let data = null;
  for (let at = 12; at + 8 <= d.length;) {
    const id = d.toString('latin1', at, at + 4);
    const size = d.readUInt32LE(at + 4);
    const body = d.subarray(at + 8, Math.min(d.length, at + 8 + size));
    if (id === 'fmt ') fmt = body;
    else if (id === 'data') data = body;
    at += 8 + size + (size & 1);
  }
  if (!fmt || !data || fmt.length < 16) throw new Error(`${file}: no fmt or data chunk`);
  let format = fmt.readUInt16LE(0);
  if (format === 0xfffe && fmt.length >= 40) {
    format = fmt.readUInt16LE(24);
    if (fmt.toString('hex', 26, 40) !== FLOAT_GUID_TAIL) format = 0;
  }
  const channels = fmt.readUInt16LE(2);
  const sampleRate = fmt.readUInt32LE(4);
  const bits = fmt.readUInt16LE(14);
  if (format !== 3 || bits !== 32 || channels < 1) throw new Error(`${file}: not 32-bit float samples`);
  const frames = Math.floor(data.length / (4 * channels));
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  for (let i = 0; i < frames; i++)
    for (let c = 0; c < channels; c++) out[c][i] = data.readFloatLE(4 * (i * channels + c));
  return { sampleRate, channels: out };
}

// ONNX Runtime side of tools/bench_side_by_side.py: loads ONNX graphs with
// onnxruntime-node (one intra-op and one inter-op thread, sequential, every
// graph optimisation) and runs or times them on request. One JSON request per
// line on standard input, one JSON answer per line on standard output:
//
//   {"cmd": "load", "name": N, "model": PATH}
//   {"cmd": "input", "name": N, "file": PATH, "shape": [1, C, H, W]}   raw little-endian float32
//   {"cmd": "time", "name": N, "runs": R}  -> {"mean": ms, "best": ms, "median": ms}
//   {"cmd": "run", "name": N, "out": PREFIX} -> {"outputs": [[name, file, dims], ...]}
//
// Usage: node tools/ort_runner.js ONNXRUNTIME_NODE_DIR

'use strict';

const fs = require('fs');
const path = require('path');
const readline = require('readline');

const ort = require(path.resolve(process.argv[2] || '.deps/onnxruntime/node_modules/onnxruntime-node'));

const sessions = new Map();  // name -> {session, feeds}

const options = {
  intraOpNumThreads: 1,
  interOpNumThreads: 1,
  executionMode: 'sequential',
  graphOptimizationLevel: 'all',
};

async function handle(req) {
  if (req.cmd === 'load') {
    const session = await ort.InferenceSession.create(req.model, options);
    sessions.set(req.name, {session, feeds: null});
    return {inputs: session.inputNames, outputs: session.outputNames, version: ort.env.versions.common};
  }
  const entry = sessions.get(req.name);
  if (!entry) throw new Error(`no session '${req.name}'`);
  if (req.cmd === 'input') {
    const bytes = fs.readFileSync(req.file);
    const data = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
    entry.feeds = {[entry.session.inputNames[0]]: new ort.Tensor('float32', Float32Array.from(data), req.shape)};
    return {};
  }
  if (!entry.feeds) throw new Error(`no input for '${req.name}'`);
  if (req.cmd === 'time') {
    await entry.session.run(entry.feeds);  // warm-up
    const times = [];
    for (let i = 0; i < req.runs; ++i) {
      const t0 = process.hrtime.bigint();
      await entry.session.run(entry.feeds);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    const total = times.reduce((a, b) => a + b, 0);
    times.sort((a, b) => a - b);
    const middle = Math.floor(times.length / 2);
    const median = times.length % 2 === 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    return {mean: total / req.runs, best: times[0], median};
  }
  if (req.cmd === 'run') {
    const results = await entry.session.run(entry.feeds);
    const outputs = [];
    for (const name of entry.session.outputNames) {
      const t = results[name];
      const file = `${req.out}.${outputs.length}.f32`;
      fs.writeFileSync(file, Buffer.from(t.data.buffer, t.data.byteOffset, t.data.byteLength));
      outputs.push([name, file, t.dims]);
    }
    return {outputs};
  }
  throw new Error(`unknown command '${req.cmd}'`);
}

async function main() {
  const lines = readline.createInterface({input: process.stdin});
  for await (const line of lines) {
    if (!line.trim()) continue;
    let answer;
    try {
      answer = await handle(JSON.parse(line));
    } catch (e) {
      answer = {error: String(e && e.message ? e.message : e)};
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
}

main();

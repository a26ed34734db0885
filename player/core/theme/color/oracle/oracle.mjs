// Answers questions about colours with the published colour-science library,
// for tests that compare our port with it. Reads one JSON request from
// stdin, writes one JSON answer to stdout:
//   {"hct": [argb...]}                 -> {"hct": [[hue, chroma, tone]...]}
//   {"solve": [[h, c, t]...]}          -> {"solve": [argb...]}
//   {"quantize": [[pixels...]...]}     -> {"quantize": [[[argb, count]...]...]}
//   {"tint": [[pixels...]...]}         -> {"tint": [argb or null...]}
//   {"timeTint": [[pixels...]...], "rounds": n}
//                                      -> {"tintMs": milliseconds of n passes}
// k-means draws its start from a generator seeded with 42 for every image,
// as the port does, so the answers are comparable. COLOR_UTILITIES_DIR names
// the installed package's folder.
import { pathToFileURL } from 'node:url';

// The package's folder (its index does not load as an ES module under node,
// so its files are imported one by one).
const lib = process.env.COLOR_UTILITIES_DIR;
const load = (file) => import(pathToFileURL(`${lib}/${file}`).href);
const { Hct } = await load('hct/hct.js');
const { QuantizerCelebi } = await load('quantize/quantizer_celebi.js');
const { Score } = await load('score/score.js');

function mulberry32(seed) {
  let a = seed;
  return function () {
    let t = (a += 0x6d2b79f5);
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function quantize(pixels) {
  Math.random = mulberry32(42);
  const result = QuantizerCelebi.quantize(pixels, 16);
  return [...result.entries()].map(([argb, count]) => [argb >>> 0, count]);
}

function tint(pixels) {
  if (pixels.length === 0) return null;
  Math.random = mulberry32(42);
  const result = QuantizerCelebi.quantize(pixels, 16);
  const ranked = Score.score(result, { desired: 1, fallbackColorARGB: undefined, filter: true });
  const best = ranked[0];
  if (best === undefined) return null;
  if (Hct.fromInt(best).chroma < 8) return null;
  return (best | 0xff000000) >>> 0;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
  const request = JSON.parse(input);
  const answer = {};
  if (request.hct) answer.hct = request.hct.map((argb) => { const h = Hct.fromInt(argb); return [h.hue, h.chroma, h.tone]; });
  if (request.solve) answer.solve = request.solve.map(([h, c, t]) => Hct.from(h, c, t).toInt() >>> 0);
  if (request.quantize) answer.quantize = request.quantize.map(quantize);
  if (request.tint) answer.tint = request.tint.map(tint);
  if (request.timeTint) {
    request.timeTint.map(tint);  // warm up the JIT once
    const start = performance.now();
    for (let i = 0; i < (request.rounds || 1); ++i) request.timeTint.map(tint);
    answer.tintMs = performance.now() - start;
  }
  process.stdout.write(JSON.stringify(answer));
});

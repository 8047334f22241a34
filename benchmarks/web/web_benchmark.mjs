// A 4000 x 3000 JPEG converted by the web page in headless Chromium and by
// the native converter: wall times (best of a few runs), their ratio, and
// how often the page drew a frame while the worker converted (the page
// must not freeze). Prints figures; asserts nothing.
//   node benchmarks/web/web_benchmark.mjs SITE NATIVE-BIN [RUNS]
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const puppeteer = createRequire(path.join(root, 'web/package.json'))('puppeteer-core');
const [siteArgument, binArgument, runsText] = process.argv.slice(2);
if (!siteArgument || !binArgument) {
  console.error('usage: node benchmarks/web/web_benchmark.mjs SITE NATIVE-BIN [RUNS]');
  process.exit(2);
}
const site = path.resolve(siteArgument);
const nativeBin = path.resolve(binArgument);
const runs = Number(runsText || 3);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'moxlar-web-bench-'));
const jpegFile = path.join(work, 'BIG.JPG');
execFileSync('convert', ['-seed', '4', '-size', '4000x3000', 'plasma:fractal', '-blur', '0x2', '-quality', '90', jpegFile]);
const jpeg = fs.readFileSync(jpegFile);

function nativeOnce() {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  fs.copyFileSync(jpegFile, path.join(dir, 'BIG.JPG'));
  const start = process.hrtime.bigint();
  const run = spawnSync(path.join(nativeBin, 'moxlar'), ['BIG.JPG'], { cwd: dir, input: '' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) throw new Error('native conversion failed: ' + run.stdout);
  return { seconds, com: fs.readFileSync(path.join(dir, 'BIG.COM')) };
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const wanted = new URL(request.url, 'http://127.0.0.1').pathname;
  const file = path.join(site, wanted.endsWith('/') ? wanted + 'index.html' : wanted);
  if (!fs.existsSync(file)) { response.writeHead(404); response.end(); return; }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
await page.evaluate((data) => { window.benchJpeg = Uint8Array.from(atob(data), (c) => c.charCodeAt(0)); },
                    jpeg.toString('base64'));

// One conversion in the page, timed from the call to the result, with the
// page's frames counted meanwhile.
async function webOnce() {
  return page.evaluate(async () => {
    let frames = 0;
    let longest = 0;
    let last = performance.now();
    let counting = true;
    const tick = (now) => {
      frames += 1;
      longest = Math.max(longest, now - last);
      last = now;
      if (counting) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const start = performance.now();
    const result = await moxlar.convert(window.benchJpeg, 'BIG.JPG', []);
    const seconds = (performance.now() - start) / 1000;
    counting = false;
    const com = result.files['BIG.COM'];
    return { seconds, frames, longest, exitCode: result.exitCode, com: com ? Array.from(com.subarray(0, 64)) : null,
             comLength: com ? com.length : 0 };
  });
}

const native = [];
const web = [];
let sameCom = true;
for (let i = 0; i < runs; ++i) {
  const n = nativeOnce();
  const w = await webOnce();
  if (w.exitCode !== 0) throw new Error('the page could not convert the JPEG');
  sameCom &&= w.comLength === n.com.length && Buffer.from(w.com).equals(n.com.subarray(0, 64));
  native.push(n.seconds);
  web.push(w);
}
await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });

const best = (values) => Math.min(...values);
const nativeBest = best(native);
const webBest = best(web.map((w) => w.seconds));
console.log(`4000 x 3000 JPEG (${jpeg.length.toLocaleString('en')} bytes), best of ${runs} runs`);
console.log(`  native moxlar        ${nativeBest.toFixed(2)} s   (runs: ${native.map((s) => s.toFixed(2)).join(', ')})`);
console.log(`  page (Chromium)      ${webBest.toFixed(2)} s   (runs: ${web.map((w) => w.seconds.toFixed(2)).join(', ')})`);
console.log(`  page / native        ${(webBest / nativeBest).toFixed(2)} x   (aim: at most 3 x)`);
for (const w of web)
  console.log(`  page frames during a run: ${w.frames} in ${w.seconds.toFixed(2)} s, longest gap ${w.longest.toFixed(0)} ms`);
console.log(`  picture program as the native one (size and first bytes): ${sameCom ? 'yes' : 'NO'}`);

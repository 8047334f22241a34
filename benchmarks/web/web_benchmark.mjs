// The web page's figures: a 4000 x 3000 JPEG converted by the page in
// headless Chromium and by the native converter (wall times, median of the
// runs, taken in turn, and their ratio; how often the page drew a frame
// while its worker converted), and what the site sends, as its server
// sends it compressed: on first load, on the first conversion of a GIF,
// of a JPEG, and on the first DOS run. Prints figures; asserts nothing.
//   node benchmarks/web/web_benchmark.mjs SITE NATIVE-BIN [RUNS]
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveSite } from '../../web/serve.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const puppeteer = createRequire(path.join(root, 'web/package.json'))('puppeteer-core');
const [siteArgument, binArgument, runsText] = process.argv.slice(2);
if (!siteArgument || !binArgument) {
  console.error('usage: node benchmarks/web/web_benchmark.mjs SITE NATIVE-BIN [RUNS]');
  process.exit(2);
}
const site = path.resolve(siteArgument);
const nativeBin = path.resolve(binArgument);
const runs = Number(runsText || 5);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'moxlar-web-bench-'));
const jpegFile = path.join(work, 'BIG.JPG');
execFileSync('convert', ['-seed', '4', '-size', '4000x3000', 'plasma:fractal', '-blur', '0x2', '-quality', '90', jpegFile]);
const jpeg = fs.readFileSync(jpegFile);
const gifFile = path.join(work, 'SMALL.GIF');
execFileSync('convert', ['-size', '320x200', 'gradient:navy-orange', '-colors', '64', gifFile]);

function nativeOnce() {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  fs.copyFileSync(jpegFile, path.join(dir, 'BIG.JPG'));
  const start = process.hrtime.bigint();
  const run = spawnSync(path.join(nativeBin, 'moxlar'), ['BIG.JPG'], { cwd: dir, input: '' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) throw new Error('native conversion failed: ' + run.stdout);
  const com = fs.readFileSync(path.join(dir, 'BIG.COM'));
  fs.rmSync(dir, { recursive: true, force: true });
  return { seconds, com };
}

// Every answer of the server, in order: what was asked, and the bytes sent.
const served = [];
const server = await serveSite(site, { log: (entry) => served.push(entry) });
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });

// Until the server has answered nothing new for a second. The browser's
// own idle network never comes once the page's worker runs: its script's
// request stays open to the page for good.
async function serverQuiet() {
  for (let seen = -1; seen !== served.length;) {
    seen = served.length;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

// The bytes sent since `from` (an index into `served`).
const sentSince = (from) => served.slice(from).reduce((sum, entry) => sum + entry.bytes, 0);
const filesSince = (from) => served.slice(from).map((entry) => entry.path).join(' ');

async function freshPage() {
  const page = await browser.newPage();
  const before = served.length;
  await page.goto(address, { waitUntil: 'networkidle0' });
  return { page, loaded: before };
}

// A picture dropped on a page of its own, converted through its Convert
// button; what the conversion fetched.
async function firstConversion(file, name) {
  const { page, loaded } = await freshPage();
  const load = { bytes: sentSince(loaded), files: filesSince(loaded) };
  const before = served.length;
  await page.evaluate(async (data, fileName) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], fileName));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, fs.readFileSync(file).toString('base64'), name);
  await page.waitForFunction(() => !document.getElementById('convert').disabled);
  await page.click('#convert');
  await page.waitForFunction(() => Number(document.body.dataset.conversions || 0) > 0, { timeout: 120000 });
  await serverQuiet();
  const conversion = { bytes: sentSince(before), files: filesSince(before) };
  let run = null;
  if (name.endsWith('.GIF')) {
    const beforeRun = served.length;
    await page.waitForSelector('#run-dos:not([disabled])');
    await page.click('#run-dos');
    await page.waitForFunction(() => Number(document.getElementById('dos-screen').dataset.frames || 0) > 0,
                               { timeout: 60000 });
    await serverQuiet();
    run = { bytes: sentSince(beforeRun), files: filesSince(beforeRun) };
    await page.click('#stop-dos');
  }
  await page.close();
  return { load, conversion, run };
}

const gif = await firstConversion(gifFile, 'SMALL.GIF');
const big = await firstConversion(jpegFile, 'BIG.JPG');

// One conversion in the page, timed from the call to the result, with the
// page's frames counted meanwhile.
const { page } = await freshPage();
await page.evaluate((data) => { window.benchJpeg = Uint8Array.from(atob(data), (c) => c.charCodeAt(0)); },
                    jpeg.toString('base64'));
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
    let text = '';
    if (com) for (let i = 0; i < com.length; i += 0x8000) text += String.fromCharCode(...com.subarray(i, i + 0x8000));
    return { seconds, frames, longest, exitCode: result.exitCode, com: btoa(text) };
  });
}

const native = [];
const web = [];
let sameCom = true;
for (let i = 0; i < runs; ++i) {
  const n = nativeOnce();
  const w = await webOnce();
  if (w.exitCode !== 0) throw new Error('the page could not convert the JPEG');
  sameCom &&= Buffer.from(w.com, 'base64').equals(n.com);
  native.push(n.seconds);
  web.push(w);
}
await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const nativeMedian = median(native);
const webMedian = median(web.map((w) => w.seconds));
console.log(`4000 x 3000 JPEG (${jpeg.length.toLocaleString('en')} bytes), median of ${runs} runs, one after the other`);
console.log(`  native moxlar        ${nativeMedian.toFixed(2)} s   (runs: ${native.map((s) => s.toFixed(2)).join(', ')})`);
console.log(`  page (Chromium)      ${webMedian.toFixed(2)} s   (runs: ${web.map((w) => w.seconds.toFixed(2)).join(', ')})`);
console.log(`  page / native        ${(webMedian / nativeMedian).toFixed(2)} x   (aim: at most 1.5 x)`);
for (const w of web)
  console.log(`  page frames during a run: ${w.frames} in ${w.seconds.toFixed(2)} s, longest gap ${w.longest.toFixed(0)} ms`);
console.log(`  picture programs the same as the native ones, byte for byte: ${sameCom ? 'yes' : 'NO'}`);
console.log('What the site sends (compressed as its server sends it):');
console.log(`  first load               ${kb(gif.load.bytes)}   ${gif.load.files}`);
console.log(`  first conversion, a GIF  ${kb(gif.conversion.bytes)}   ${gif.conversion.files}`);
console.log(`  first conversion, a JPEG ${kb(big.conversion.bytes)}   ${big.conversion.files}`);
console.log(`  first DOS run            ${kb(gif.run.bytes)}   ${gif.run.files}`);
